// The ways a sign-in code reaches the page, and signing in with it.
import { setApiConfig } from '../foundation/api';
import { pageMessage } from '../foundation/pageHandles';
import { listen, type UnlistenFn } from '../foundation/bridge';
import { SERVICE_BASE_URL } from '../foundation/config';
import {
  getCurrentDeepLinks,
  onDeepLinkUrls,
  showMainWindow,
  SINGLE_INSTANCE_EVENT,
  type SecondInstancePayload,
} from '../foundation/shell';
import { accountInfoStore, type ProfileOutcome } from './accountInfoStore';
import { loadAccountStores } from '../foundation/signOut';
import { TOKEN_KEY } from '../foundation/token';
import { tokenFromSignInInput } from './signInLink';

export { TOKEN_KEY };
const SIGN_IN_LOADING_KEY = 'sign-in-loading';
const SIGN_IN_REFUSED = 'Sign in failed: the service did not accept this token.';
const SIGN_IN_FAILED = 'Sign in failed: the service could not be reached. Please try again.';

export type Navigate = (to: string, options: { replace: boolean }) => void;

export function fetchProfile(): Promise<ProfileOutcome> {
  return accountInfoStore.getState().fetchProfile();
}

/** Points the service client at the service with `token` as the bearer credential, or with none. */
export function applyToken(token: string | null): void {
  setApiConfig(
    token === null
      ? { baseURL: SERVICE_BASE_URL }
      : { baseURL: SERVICE_BASE_URL, headers: { Authorization: `Bearer ${token}` } },
  );
}

/**
 * Signs in with a sign-in link, a link of the callback page or a bare token. Rejects when the
 * input looks like a link but is none; does nothing for an input that carries no token.
 */
export async function signIn(input: string, navigate: Navigate): Promise<void> {
  const token = tokenFromSignInInput(input);
  if (token === null) return;
  void showMainWindow();
  localStorage.setItem(TOKEN_KEY, token);
  applyToken(token);
  // The signed-in page's stores load while the profile is asked for; a failure shows where they are used.
  loadAccountStores().catch(() => undefined);
  pageMessage().loading({ key: SIGN_IN_LOADING_KEY, content: 'Signing in...' });
  let outcome: ProfileOutcome;
  try {
    navigate('/', { replace: true });
    outcome = await fetchProfile();
    void import('../nav/accountSettingsStore').then(({ accountSettingsStore }) =>
      accountSettingsStore.getState().fetchAcountSettings(),
    );
  } finally {
    pageMessage().destroy(SIGN_IN_LOADING_KEY);
  }
  // The sign-in page stays; the user learns why.
  if (outcome !== 'received')
    void pageMessage().error(outcome === 'refused' ? SIGN_IN_REFUSED : SIGN_IN_FAILED);
}

/**
 * Hands `handler` every list of links or command-line arguments that may carry a sign-in link:
 * the deep links the shell knows of, and the arguments of every second launch. Returns the
 * clean-up, which removes the listeners (each as soon as its registration has completed).
 */
/** Signs in and keeps a failure quiet: the input is not echoed anywhere, it may be a token. */
export function trySignIn(value: string, navigate: Navigate): void {
  signIn(value, navigate).catch(() => console.warn('Sign-in input is no valid link'));
}

export function subscribeSignInUrls(handler: (urls: string[]) => void): () => void {
  let closed = false;
  const unlisteners: UnlistenFn[] = [];
  const keep = (registration: Promise<UnlistenFn>) =>
    registration.then((unlisten) => {
      if (closed) void unlisten();
      else unlisteners.push(unlisten);
    });

  void (async () => {
    // A shell without deep links refuses the question; later links and launches still count.
    const current = await getCurrentDeepLinks().catch(() => null);
    if (Array.isArray(current)) handler(current);
    await keep(onDeepLinkUrls(handler));
  })();

  void keep(
    listen<SecondInstancePayload>(SINGLE_INSTANCE_EVENT, (e) => {
      console.log('single-instance');
      handler(Array.isArray(e.payload?.args) ? e.payload.args : []);
    }),
  );

  return () => {
    closed = true;
    for (const unlisten of unlisteners.splice(0)) void unlisten();
  };
}
