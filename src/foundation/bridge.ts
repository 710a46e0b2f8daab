// The page's client of the shell's script bridge: commands, events, channels and resources.
// The shell injects one global bridge object before the page's scripts run; everything here
// goes through it.

/** Name of the global bridge object the shell defines on `window`. */
export const BRIDGE_GLOBAL = '__TOVEMARK_BRIDGE__';
/** Property that marks a channel object when it is sent as an argument. */
const CHANNEL_MARKER = '__TOVEMARK_CHANNEL__';
/** Prefix of the events the shell emits for the page's window. */
const WINDOW_EVENT_PREFIX = 'window://';

export const WindowEvent = {
  FOCUS: `${WINDOW_EVENT_PREFIX}focus`,
  BLUR: `${WINDOW_EVENT_PREFIX}blur`,
  RESIZED: `${WINDOW_EVENT_PREFIX}resize`,
  THEME_CHANGED: `${WINDOW_EVENT_PREFIX}theme-changed`,
} as const;

interface BridgeMetadata {
  currentWindow: { label: string };
  currentWebview: { label: string; windowLabel?: string };
  windows?: Array<{ label: string }>;
  webviews?: Array<{ label: string; windowLabel?: string }>;
}

interface InvokeOptions {
  headers?: Record<string, string> | Headers | Array<[string, string]>;
}

/** What the shell's injected script offers. */
interface BridgeObject {
  transformCallback<T = unknown>(callback?: (response: T) => void, once?: boolean): number;
  invoke<T = unknown>(cmd: string, args?: unknown, options?: InvokeOptions): Promise<T>;
  convertFileSrc?(path: string, protocol?: string): string;
  metadata?: BridgeMetadata;
}

/** Raised when the page runs without the shell (a plain browser). */
const NO_BRIDGE = 'the shell bridge is not available';

function getBridge(): BridgeObject | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as Record<string, BridgeObject | undefined>)[BRIDGE_GLOBAL];
}

function bridge(): BridgeObject {
  const b = getBridge();
  if (!b) throw NO_BRIDGE;
  return b;
}

/** The label of the page's own window ("main" in this program). */
export function currentWindowLabel(): string {
  return getBridge()?.metadata?.currentWindow?.label ?? 'main';
}

export function transformCallback<T = unknown>(callback: (response: T) => void, once = false): number {
  return bridge().transformCallback(callback, once);
}

/**
 * Calls a shell command. Resolves with its answer (JSON value, or an ArrayBuffer for raw
 * bytes); rejects with the shell's error text.
 */
export function invoke<T = unknown>(cmd: string, args: unknown = {}, options?: InvokeOptions): Promise<T> {
  let b: BridgeObject;
  try {
    b = bridge();
  } catch (e) {
    return Promise.reject(e);
  }
  return b.invoke<T>(cmd, args, options);
}

function dropCallback(id: number): void {
  if (typeof window === 'undefined') return;
  const w = window as unknown as Record<string, unknown>;
  try {
    delete w[`_${id}`];
  } catch {
    // already gone
  }
}

// ---- channels -------------------------------------------------------------------------------

/** A stream of messages from a running command back to the page, delivered in order. */
export class Channel<T = unknown> {
  readonly id: number;
  readonly [CHANNEL_MARKER] = true;
  #onmessage: (message: T) => void = () => {};
  #nextIndex = 0;
  #pending = new Map<number, T>();

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.#onmessage = onmessage;
    this.id = transformCallback<{ message: T; id: number }>((raw) => this.#receive(raw), false);
  }

  #receive(raw: { message: T; id: number }): void {
    const index = raw.id;
    if (index !== this.#nextIndex) {
      if (index > this.#nextIndex) this.#pending.set(index, raw.message);
      return;
    }
    this.#deliver(raw.message);
    while (this.#pending.has(this.#nextIndex)) {
      const message = this.#pending.get(this.#nextIndex) as T;
      this.#pending.delete(this.#nextIndex);
      this.#deliver(message);
    }
  }

  #deliver(message: T): void {
    this.#nextIndex += 1;
    this.#onmessage(message);
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  /** Stops taking messages; the shell's later messages meet no callback. */
  close(): void {
    dropCallback(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

// ---- resources ------------------------------------------------------------------------------

/** An object the shell keeps for the page under a resource id. */
export class Resource {
  #rid: number;
  constructor(rid: number) {
    this.#rid = rid;
  }
  get rid(): number {
    return this.#rid;
  }
  close(): Promise<void> {
    return invoke<null>('plugin:resources|close', { rid: this.#rid }).then(() => undefined);
  }
}

// ---- events ---------------------------------------------------------------------------------

type EventTarget =
  | { kind: 'Any' }
  | { kind: 'AnyLabel'; label: string }
  | { kind: 'App' }
  | { kind: 'Window'; label: string }
  | { kind: 'Webview'; label: string }
  | { kind: 'WebviewWindow'; label: string };

/** What a listener receives. */
export interface BridgeEvent<T> {
  event: string;
  payload: T;
  id: number;
}

type EventCallback<T> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

interface ListenOptions {
  target?: string | EventTarget;
}

function toTarget(target: string | EventTarget | undefined): EventTarget {
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
  if (target && typeof target === 'object') return target;
  return { kind: 'Any' };
}

function unlisten(event: string, eventId: number): Promise<void> {
  return invoke<null>('plugin:event|unlisten', { event, eventId }).then(() => undefined);
}

/** Listens to an event; resolves with a function that stops listening. */
export async function listen<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const handlerId = transformCallback<BridgeEvent<T>>(handler, false);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: toTarget(options.target),
      handler: handlerId,
    });
  } catch (e) {
    dropCallback(handlerId);
    throw e;
  }
  return async () => {
    await unlisten(event, eventId);
    dropCallback(handlerId);
  };
}

/**
 * Holds a listener for as long as an effect runs: the returned cleanup stops it, also when the
 * listener is only in place after the effect has ended.
 */
export function listenerCleanup(
  listening: Promise<UnlistenFn>,
  onError: (e: unknown) => void = () => undefined,
): () => void {
  let active = true;
  let stop: UnlistenFn | undefined;
  listening.then((off) => {
    if (active) stop = off;
    else void off();
  }, onError);
  return () => {
    active = false;
    void stop?.();
  };
}

/** Listens to the first delivery of an event only. */
export async function once<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  let done = false;
  return listen<T>(
    event,
    (e) => {
      // A delivery already on its way while the unlisten travels is not handled again.
      if (done) return;
      done = true;
      void unlisten(event, e.id);
      handler(e);
    },
    options,
  );
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<null>('plugin:event|emit', { event, payload }).then(() => undefined);
}

export function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void> {
  return invoke<null>('plugin:event|emit_to', { target: toTarget(target), event, payload }).then(
    () => undefined,
  );
}

/** Raw bytes of an answer, whichever way the transport delivered them. */
export function toBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw new TypeError('expected raw bytes');
}
