import type { PresentedError } from '../domain/sessionView';
import { Alert } from '../ui';

/** An error in the words of presentError: its title over its sentence. */
export function ProblemAlert({ problem }: { problem: PresentedError }) {
  return (
    <Alert tone="danger" title={problem.title}>
      {problem.detail}
    </Alert>
  );
}
