import { PhoneEditor } from './PhoneEditor';
import { useEngineWorker } from './useEngineWorker';

export function PhoneApp() {
  const request = useEngineWorker();
  return <PhoneEditor request={request} />;
}
