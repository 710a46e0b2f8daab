// Loads the stand-in bridge into the current (jsdom) window for unit tests.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

/** The stand-in bridge with the shell's own access list, the one the shell compiles in. */
export const STAND_IN_BRIDGE_SOURCE =
  `var STAND_IN_ACCESS_LIST = ${readFileSync(join(here, '../../shell/access-list.json'), 'utf8')};\n` +
  readFileSync(join(here, '../bridge/standInBridge.js'), 'utf8');

export interface StandInControl {
  calls: Array<{
    cmd: string;
    args: any;
    headers: Record<string, string>;
    at: number;
    result?: any;
    error?: string;
  }>;
  state: any;
  emit(event: string, payload?: unknown, target?: unknown): void;
  emitWindow(kind: 'focus' | 'blur' | 'resize' | 'theme-changed', payload?: unknown): void;
  secondInstance(args: string[], cwd?: string): void;
  listenerCount(event: string): number;
  setOverride(
    cmd: string,
    override: { error?: string; result?: unknown; hang?: boolean; delayMs?: number } | null,
  ): void;
}

/** Installs the stand-in into `window` once per test file and answers its control object. */
export function installStandIn(config: Record<string, unknown> = {}): StandInControl {
  const w = window as unknown as { __standIn?: StandInControl };
  if (!w.__standIn) {
    new Function('config', `${STAND_IN_BRIDGE_SOURCE}\ninstallStandInBridge(config);`)(config);
  }
  return w.__standIn!;
}
