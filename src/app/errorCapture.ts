// Error capture: set up before any other code of the page runs. The SDK sends nothing itself;
// every event and breadcrumb is handed to the shell, which reports them.
import * as Sentry from '@sentry/browser';
import type { Breadcrumb, ErrorEvent } from '@sentry/browser';
import { RELEASE_ID } from '../foundation/config';
import { sendBreadcrumb, sendErrorEvent } from '../foundation/shell';
import { redact } from './redact';

/**
 * What of the SDK the page reaches through the global `Sentry`: its scope and capture calls.
 * Naming them (not the whole module) keeps the SDK's unused parts, such as session replay and
 * the feedback form, out of the page's code.
 */
const sentryGlobal = {
  addBreadcrumb: Sentry.addBreadcrumb,
  captureEvent: Sentry.captureEvent,
  captureException: Sentry.captureException,
  captureMessage: Sentry.captureMessage,
  getCurrentScope: Sentry.getCurrentScope,
  isInitialized: Sentry.isInitialized,
  setContext: Sentry.setContext,
  setExtra: Sentry.setExtra,
  setExtras: Sentry.setExtras,
  setTag: Sentry.setTag,
  setTags: Sentry.setTags,
  setUser: Sentry.setUser,
  withScope: Sentry.withScope,
};

declare global {
  interface Window {
    Sentry?: typeof sentryGlobal;
  }
}

/** Any address of the SDK's form serves: nothing is sent through it. */
const PLACEHOLDER_DSN = 'https://00000000000000000000000000000000@errors.invalid/0';

/** The two forms of the bridge's command endpoint; its own requests are not breadcrumbs. */
const BRIDGE_ADDRESSES = ['ipc://localhost', 'http://ipc.localhost'];

function secrets(): string[] {
  try {
    const token = localStorage.getItem('code');
    return token ? [token] : [];
  } catch {
    return [];
  }
}

async function beforeSend(event: ErrorEvent): Promise<null> {
  const e = event as ErrorEvent & Record<string, unknown>;
  delete e.sdk;
  delete e.breadcrumbs;
  delete e.environment;
  delete e.sdkProcessingMetadata;
  if (e.request?.headers) {
    for (const name of Object.keys(e.request.headers)) {
      if (name.toLowerCase() === 'user-agent') delete e.request.headers[name];
    }
  }
  try {
    await sendErrorEvent(redact(e, secrets()));
  } catch {
    // The shell did not take it: the event is dropped.
  }
  return null;
}

function beforeBreadcrumb(breadcrumb: Breadcrumb): null {
  const url = breadcrumb.data?.url;
  const fromBridge = typeof url === 'string' && BRIDGE_ADDRESSES.some((a) => url.startsWith(a));
  if (!fromBridge) void sendBreadcrumb(redact(breadcrumb, secrets())).catch(() => {});
  return null;
}

let started = false;

export function initErrorCapture(): void {
  if (started) return;
  started = true;
  window.Sentry = sentryGlobal;
  Sentry.init({
    dsn: PLACEHOLDER_DSN,
    release: RELEASE_ID,
    autoSessionTracking: false,
    // Its reports of the events it dropped would go to the placeholder address.
    sendClientReports: false,
    debug: false,
    beforeSend,
    beforeBreadcrumb,
  });
  console.log('isInitialized', Sentry.isInitialized());
}

/** Reports an error that the page caught itself. */
export function reportError(error: unknown, extra?: Record<string, unknown>): void {
  if (!Sentry.isInitialized()) {
    console.error(error);
    return;
  }
  Sentry.captureException(error, extra ? { extra } : undefined);
}
