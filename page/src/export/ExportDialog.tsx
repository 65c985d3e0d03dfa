import { Button, Icon, Modal } from '../ui';
import { ExportPanel, type ExportPanelProps } from './ExportPanel';

export interface ExportDialogProps extends ExportPanelProps {
  onClose: () => void;
}

export function ExportDialog({ onClose, ...panel }: ExportDialogProps) {
  return (
    <Modal labelledBy="export-dialog-title" className="export-dialog studio-focus" onClose={onClose}>
      <div className="export-dialog-head dialog-head">
        <h2 id="export-dialog-title">
          <Icon name="export" /> Export
        </h2>
        <Button variant="ghost" icon="cancel" aria-label="Close export" data-dialog-focus onClick={onClose} />
      </div>
      <ExportPanel {...panel} />
    </Modal>
  );
}
