// One target's live plugin chain: keeps a stream in the plugin host in step with the chain
// the session wants. Opens and graph updates of one target run one after the other on one
// promise chain; at most one run waits behind the running one, and it reads the newest chain
// when it starts, so edits made while the host answers are never lost and never pile up.
import type { ChainSpec, StreamOpened, StreamReport } from '../domain/audio';
import { chainSpecKey, toChainSpec, type SectionContext } from '../domain/chainSpec';
import { sidechainSourceFor } from '../domain/chainTargets';
import { allSlots, type PluginChain } from '../domain/pluginChain';
import { chainNames, isTrackTarget } from './chainNames';

/** The core's stream commands, as the backend client offers them. */
export interface StreamBackend {
  openVst3Stream(sampleRate: number, chain: ChainSpec): Promise<StreamOpened>;
  updateVst3Graph(id: number, chain: ChainSpec): Promise<StreamReport>;
  closeVst3Stream(id: number): Promise<unknown>;
  editVst3Stream(id: number, slot: string): Promise<string>;
  snapshotVst3Stream(id: number): Promise<Record<string, string>>;
}

/** What a running chain reports to the chain screen. */
export interface ChainReport extends StreamReport {
  sampleRate: number;
}

/** A stream carried to the chain's stage (ChainStreamLink, or a stand-in in tests). */
export interface StreamLink {
  readonly info: StreamOpened;
  readonly failed: boolean;
  close(): void;
}

/** What a runner needs of its engine. */
export interface RunnerHost {
  readonly closed: boolean;
  readonly sampleRate: number;
  readonly correctedSelected: boolean;
  readonly backend: StreamBackend;
  post(message: Record<string, unknown>): void;
  link(info: StreamOpened, stage: number, names: [string, string], onError: (text: string) => void): StreamLink;
  setStatus(target: string, text: string | null): void;
  report(target: string, report: ChainReport | null): void;
}

const MAX_PASSES = 64;
const ignore = () => {};

/** The stage's side-chain key: −1 none, 0 the vocal bus, 1 the instrumental, 2 the lead. */
function keySource(chain: PluginChain | undefined, target: string): number {
  const source = sidechainSourceFor(chain, target);
  if (source === undefined) return -1;
  if (source === 'instrumental') return 1;
  return target === 'harmonies' || isTrackTarget(target) ? 2 : 0;
}

export class ChainRunner {
  active = true;
  closed = false;
  names: [string, string];
  private link: StreamLink | null = null;
  private appliedKey: string | null = null;
  private liveSlotIds = new Set<string>();
  private desired: PluginChain | undefined;
  private context: SectionContext | undefined;
  private queue: Promise<void> = Promise.resolve();
  private waiting: Promise<void> | null = null;

  constructor(
    readonly target: string,
    readonly stage: number,
    private readonly host: RunnerHost,
  ) {
    this.names = chainNames(target);
  }

  /** The stream failed and its stage plays dry until the next run replaces it. */
  get streamFailed(): boolean {
    return this.link?.failed === true;
  }

  sync(chain: PluginChain | undefined, active: boolean, context: SectionContext | undefined, name?: string): Promise<void> {
    this.active = active;
    this.postActive();
    this.context = context;
    this.names = chainNames(this.target, name);
    this.host.post({ type: 'vst-key', stage: this.stage, source: keySource(chain, this.target) });
    return this.request(chain);
  }

  /** The lead's chain is heard only while the corrected lead is the one selected. */
  postActive(): void {
    const active = this.active && (this.target !== 'vocal' || this.host.correctedSelected);
    this.host.post({ type: 'vst-active', stage: this.stage, active });
  }

  reload(): Promise<void> {
    this.closeStream();
    return this.request(this.desired);
  }

  async editSlot(slotId: string): Promise<string> {
    await this.queue.catch(ignore);
    const link = this.link;
    if (!link) throw new Error(`${this.names[0]} is still loading.`);
    const state = await this.host.backend.editVst3Stream(link.info.id, slotId);
    if (this.host.closed || this.link !== link) throw new Error(`${this.names[0]} changed while the plugin window was open.`);
    return state;
  }

  snapshot(): Promise<Record<string, string>> | null {
    const link = this.link;
    return link && !link.failed ? this.host.backend.snapshotVst3Stream(link.info.id) : null;
  }

  close(): void {
    this.closed = true;
    this.closeStream();
    this.desired = undefined;
    this.host.setStatus(this.target, null);
  }

  private request(chain: PluginChain | undefined): Promise<void> {
    this.desired = chain;
    if (this.waiting) return this.waiting;
    const run = this.queue
      .catch(ignore)
      .then(() => {
        this.waiting = null;
        return this.run();
      })
      .catch((failure: unknown) => {
        this.appliedKey = null;
        throw failure;
      });
    this.waiting = run;
    this.queue = run;
    return run;
  }

  private get stopped(): boolean {
    return this.host.closed || this.closed;
  }

  private async run(): Promise<void> {
    for (let pass = 0; pass < MAX_PASSES && !this.stopped; pass += 1) {
      const chain = this.desired;
      const context = this.context;
      const slots = chain ? allSlots(chain) : [];
      if (!chain || slots.length === 0) {
        this.closeStream();
        this.host.setStatus(this.target, null);
        return;
      }
      const key = chainSpecKey(chain, context);
      const link = this.link;
      if (link && !link.failed && this.appliedKey === key) return;
      if (!link || link.failed) {
        this.closeStream();
        const info = await this.host.backend.openVst3Stream(this.host.sampleRate, toChainSpec(chain, undefined, context));
        if (this.stopped) {
          this.host.backend.closeVst3Stream(info.id).catch(ignore);
          return;
        }
        this.link = this.host.link(info, this.stage, this.names, (text) => this.host.setStatus(this.target, text));
        this.applied(key, slots.map((s) => s.id));
        this.postActive();
        this.host.setStatus(this.target, null);
        this.reportStream(info);
      } else {
        const live = this.liveSlotIds;
        const reply = await this.host.backend.updateVst3Graph(
          link.info.id,
          toChainSpec(chain, (s) => !live.has(s.id), context),
        );
        if (this.stopped || this.link !== link) continue;
        this.applied(key, slots.map((s) => s.id));
        this.reportStream(reply);
        this.host.setStatus(this.target, null);
      }
    }
  }

  private applied(key: string, slotIds: string[]): void {
    this.appliedKey = key;
    this.liveSlotIds = new Set(slotIds);
  }

  private reportStream(reply: StreamReport): void {
    this.host.report(this.target, {
      latency: reply.latency,
      slots: reply.slots,
      sidechain: reply.sidechain,
      sampleRate: this.host.sampleRate,
    });
  }

  private closeStream(): void {
    const link = this.link;
    if (!link) return;
    link.close();
    this.link = null;
    this.appliedKey = null;
    this.liveSlotIds = new Set();
    this.host.report(this.target, null);
  }
}
