// Typed wrappers of the shell commands the page uses.
import {
  Channel,
  Resource,
  WindowEvent,
  currentWindowLabel,
  invoke,
  listen,
  toBytes,
  type BridgeEvent,
  type UnlistenFn,
} from './bridge';

export type WindowTheme = 'light' | 'dark';

/** The page's own command: shows the window "main" and gives it the focus. */
export function showMainWindow(): Promise<void> {
  return invoke<null>('show_main_window').then(() => undefined);
}

// ---- window ---------------------------------------------------------------------------------

const windowCommand = <T>(cmd: string, extra: Record<string, unknown> = {}) =>
  invoke<T>(`plugin:window|${cmd}`, { label: currentWindowLabel(), ...extra });

export const appWindow = {
  get label(): string {
    return currentWindowLabel();
  },
  theme: () => windowCommand<WindowTheme | null>('theme'),
  isMaximized: () => windowCommand<boolean>('is_maximized'),
  isFullscreen: () => windowCommand<boolean>('is_fullscreen'),
  toggleMaximize: () => windowCommand<null>('toggle_maximize'),
  minimize: () => windowCommand<null>('minimize'),
  close: () => windowCommand<null>('close'),
  startDragging: () => windowCommand<null>('start_dragging'),

  /** Calls `handler` with the event's payload each time the window emits `event`. */
  listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> {
    return listen<T>(event, handler, { target: { kind: 'Window', label: currentWindowLabel() } });
  },

  /** One notification for focus (true) and blur (false). */
  async onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
    const offFocus = await appWindow.listen(WindowEvent.FOCUS, () => handler(true));
    let offBlur: UnlistenFn;
    try {
      offBlur = await appWindow.listen(WindowEvent.BLUR, () => handler(false));
    } catch (e) {
      await offFocus();
      throw e;
    }
    return async () => {
      await Promise.all([offFocus(), offBlur()]);
    };
  },

  onResized(handler: (size: { width: number; height: number }) => void): Promise<UnlistenFn> {
    return appWindow.listen<{ width: number; height: number }>(WindowEvent.RESIZED, (e) =>
      handler(e.payload),
    );
  },

  onThemeChanged(handler: (theme: WindowTheme) => void): Promise<UnlistenFn> {
    return appWindow.listen<WindowTheme>(WindowEvent.THEME_CHANGED, (e) => handler(e.payload));
  },
};

// ---- window state ---------------------------------------------------------------------------

export const StateFlags = {
  SIZE: 1,
  POSITION: 2,
  MAXIMIZED: 4,
  VISIBLE: 8,
  DECORATIONS: 16,
  FULLSCREEN: 32,
  ALL: 63,
} as const;

export function restoreWindowState(
  label = currentWindowLabel(),
  flags: number = StateFlags.ALL,
): Promise<void> {
  return invoke<null>('plugin:window-state|restore_state', { label, flags }).then(() => undefined);
}

// ---- second launch --------------------------------------------------------------------------

export interface SecondInstancePayload {
  args: string[];
  cwd: string;
}

export const SINGLE_INSTANCE_EVENT = 'single-instance';

export function onSecondInstance(
  handler: (event: BridgeEvent<SecondInstancePayload>) => void,
): Promise<UnlistenFn> {
  return listen<SecondInstancePayload>(SINGLE_INSTANCE_EVENT, handler);
}

// ---- files ----------------------------------------------------------------------------------

export const BaseDirectory = { AppData: 14 } as const;

const VISIBLE_ASCII = /^[\x20-\x7e\t]*$/;
const INVALID_PATH_HEADER = 'invalid path: failed to convert header to a str';

interface FsOptions {
  baseDir?: number;
}

export const fs = {
  mkdir: (path: string, options: FsOptions & { recursive?: boolean } = {}) =>
    invoke<null>('plugin:fs|mkdir', { path, options }).then(() => undefined),

  /**
   * Writes the bytes as the raw request body; path and options travel as headers. The shell takes
   * only visible ASCII in the path header; any other path is refused here with the shell's own
   * text, since a header the web view cannot send would fail the whole transport instead.
   */
  writeFile: (
    path: string,
    data: Uint8Array,
    options: FsOptions & { append?: boolean; create?: boolean } = {},
  ) => {
    if (!VISIBLE_ASCII.test(path)) return Promise.reject(INVALID_PATH_HEADER);
    return invoke<null>('plugin:fs|write_file', data, {
      headers: { path, options: JSON.stringify(options) },
    }).then(() => undefined);
  },

  readFile: (path: string, options: FsOptions = {}) =>
    invoke<unknown>('plugin:fs|read_file', { path, options }).then(toBytes),

  exists: (path: string, options: FsOptions = {}) => invoke<boolean>('plugin:fs|exists', { path, options }),
};

// ---- HTTP through the shell -----------------------------------------------------------------

interface ShellFetchInit {
  method?: string;
  headers?: Array<[string, string]> | Record<string, string>;
  body?: Uint8Array | string | null;
  maxRedirections?: number;
  connectTimeout?: number;
  signal?: AbortSignal;
}

interface ShellResponse {
  status: number;
  statusText: string;
  url: string;
  headers: Array<[string, string]>;
  ok: boolean;
  body: Uint8Array;
  text(): string;
}

interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: Array<[string, string]>;
  rid: number;
}

/** A request made by the shell's HTTP service (its cookie store, proxies and TLS). */
export async function shellFetch(url: string, init: ShellFetchInit = {}): Promise<ShellResponse> {
  const headers = Array.isArray(init.headers) ? init.headers : Object.entries(init.headers ?? {});
  const body =
    init.body == null
      ? null
      : Array.from(typeof init.body === 'string' ? new TextEncoder().encode(init.body) : init.body);
  const clientConfig: Record<string, unknown> = { method: init.method ?? 'GET', url, headers, data: body };
  if (init.maxRedirections !== undefined) clientConfig.maxRedirections = init.maxRedirections;
  if (init.connectTimeout !== undefined) clientConfig.connectTimeout = init.connectTimeout;

  if (init.signal?.aborted) throw 'Request canceled';
  const rid = await invoke<number>('plugin:http|fetch', { clientConfig });
  const cancel = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  init.signal?.addEventListener('abort', cancel, { once: true });
  try {
    const head = await invoke<FetchSendAnswer>('plugin:http|fetch_send', { rid });
    const bytes = toBytes(await invoke<unknown>('plugin:http|fetch_read_body', { rid: head.rid }));
    return {
      status: head.status,
      statusText: head.statusText,
      url: head.url,
      headers: head.headers,
      ok: head.status >= 200 && head.status <= 299,
      body: bytes,
      text: () => new TextDecoder().decode(bytes),
    };
  } finally {
    init.signal?.removeEventListener('abort', cancel);
  }
}

// ---- links, clipboard, deep links -----------------------------------------------------------

/** Opens a URL with the system's handler. */
export function openUrl(path: string): Promise<void> {
  return invoke<null>('plugin:shell|open', { path }).then(() => undefined);
}

export function writeClipboardText(text: string): Promise<void> {
  return invoke<null>('plugin:clipboard-manager|write_text', { text }).then(() => undefined);
}

export function getCurrentDeepLinks(): Promise<string[] | null> {
  return invoke<string[] | null>('plugin:deep-link|get_current');
}

const DEEP_LINK_EVENT = 'deep-link://new-url';

/** Links newly opened through the application's scheme (this shell never emits it). */
export function onDeepLinkUrls(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(DEEP_LINK_EVENT, (e) => handler(Array.isArray(e.payload) ? e.payload : []));
}

// ---- error reports --------------------------------------------------------------------------

export function sendErrorEvent(event: unknown): Promise<void> {
  return invoke<null>('plugin:sentry|event', { event }).then(() => undefined);
}

export function sendBreadcrumb(breadcrumb: unknown): Promise<void> {
  return invoke<null>('plugin:sentry|breadcrumb', { breadcrumb }).then(() => undefined);
}

// ---- updates and process --------------------------------------------------------------------

interface UpdateMetadata {
  rid: number;
  available: boolean;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** An offered update, kept by the shell under its resource id. */
export class Update extends Resource {
  readonly available: boolean;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;

  constructor(meta: UpdateMetadata) {
    super(meta.rid);
    this.available = meta.available;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date;
    this.body = meta.body;
  }

  /** Downloads, verifies and installs; reports progress in order. */
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    return invoke<null>('plugin:updater|download_and_install', { rid: this.rid, onEvent: channel }).then(
      () => undefined,
    );
  }
}

export async function checkForUpdate(
  options: { headers?: Array<[string, string]>; timeout?: number } = {},
): Promise<Update | null> {
  const args: Record<string, unknown> = {};
  if (options.headers) args.headers = options.headers;
  if (options.timeout !== undefined) args.timeout = options.timeout;
  const meta = await invoke<UpdateMetadata | null>('plugin:updater|check', args);
  return meta ? new Update(meta) : null;
}

export function restartApp(): Promise<void> {
  return invoke<null>('plugin:process|restart').then(() => undefined);
}
