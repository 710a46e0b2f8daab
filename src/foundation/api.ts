import type { AxiosInstance, AxiosRequestConfig, RawAxiosRequestHeaders } from 'axios';

/** The request configuration every call starts from; replaced whole by `setApiConfig`. */
type ApiConfig = AxiosRequestConfig;

let globalConfig: ApiConfig = {};

export function setApiConfig(config: ApiConfig): void {
  globalConfig = config;
}

export function getApiConfig(): ApiConfig {
  return globalConfig;
}

// The HTTP client's code loads with the first request (or `preloadApiClient`): the sign-in
// screen sends none until the user signs in.
let http: Promise<AxiosInstance> | undefined;
let loaded: AxiosInstance | undefined;
const client = () =>
  (http ??= import('axios').then(
    (m) => (loaded = m.default.create({ withCredentials: true, timeout: 300_000 })),
    (error) => {
      http = undefined;
      throw error;
    },
  ));

/** Starts loading the HTTP client, for a page that will send requests at once. */
export function preloadApiClient(): void {
  // A failure shows with the first request.
  client().catch(() => undefined);
}

// What every request waits for before it is sent, until that has settled.
let held: Promise<void> | undefined;

/** Holds every request until `until` settles (whichever way); the requests then go in their order. */
export function holdRequestsUntil(until: Promise<unknown>): void {
  const gate: Promise<void> = until.then(
    () => release(gate),
    () => release(gate),
  );
  held = gate;
}

function release(gate: Promise<void>): void {
  if (held === gate) held = undefined;
}

type Method = 'get' | 'head' | 'patch' | 'post' | 'put' | 'delete';

function request<T>(method: Method, url: string, options: AxiosRequestConfig = {}): Promise<T> {
  const base = globalConfig;
  const headers = {
    ...((base.headers as RawAxiosRequestHeaders | undefined) ?? {}),
    ...((options.headers as RawAxiosRequestHeaders | undefined) ?? {}),
  };
  const config: AxiosRequestConfig = { ...base, ...options, headers, url, method };
  // Once loaded and not held, the request goes out now, before the caller's next statement.
  const send = () => (loaded ? loaded.request<T>(config) : client().then((h) => h.request<T>(config)));
  const sent = held ? held.then(send) : send();
  return sent.then((response) => response.data);
}

/** HTTP client of the service API: every call resolves with the response body alone. */
export const apiClient = {
  get: <T = unknown>(url: string, options?: AxiosRequestConfig) => request<T>('get', url, options),
  head: <T = unknown>(url: string, options?: AxiosRequestConfig) => request<T>('head', url, options),
  patch: <T = unknown>(url: string, options?: AxiosRequestConfig) => request<T>('patch', url, options),
  post: <T = unknown>(url: string, options?: AxiosRequestConfig) => request<T>('post', url, options),
  put: <T = unknown>(url: string, options?: AxiosRequestConfig) => request<T>('put', url, options),
  delete: <T = unknown>(url: string, options?: AxiosRequestConfig) => request<T>('delete', url, options),
};

/** True for an error of the HTTP client (answered with an error status, or never answered). */
export function isRequestError(e: unknown): boolean {
  // The client's own test, which needs none of its code.
  return typeof e === 'object' && e !== null && (e as { isAxiosError?: unknown }).isAxiosError === true;
}

/** The HTTP status of a request error; undefined when the request got no answer or `e` is no request error. */
export function errorStatus(e: unknown): number | undefined {
  if (!isRequestError(e)) return undefined;
  const status = (e as { response?: { status?: unknown } }).response?.status;
  return typeof status === 'number' && status > 0 ? status : undefined;
}
