// A latest-wins work queue for note previews: one job runs at a time, a newer submit replaces
// the waiting job, and a job made stale by a newer submit or a cancel keeps running but its
// result and failure no longer count.

export type PreviewWork<T> = (value: T, isCurrent: () => boolean) => Promise<void>;

interface Job<T> {
  value: T;
  generation: number;
}

export class NotePreviewQueue<T> {
  private generation = 0;
  private pending: Job<T> | null = null;
  private running = false;

  constructor(
    private readonly work: PreviewWork<T>,
    private readonly failed: (failure: unknown) => void,
  ) {}

  submit(value: T): void {
    this.generation += 1;
    this.pending = { value, generation: this.generation };
    void this.drain();
  }

  cancel(): void {
    this.generation += 1;
    this.pending = null;
  }

  private async drain(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      while (this.pending) {
        const job = this.pending;
        this.pending = null;
        const isCurrent = () => job.generation === this.generation;
        try {
          await this.work(job.value, isCurrent);
        } catch (failure) {
          if (isCurrent()) this.failed(failure);
        }
      }
    } finally {
      this.running = false;
    }
  }
}
