// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { SERVICE_BASE_URL } from '../foundation/config';
import { installStandIn, type StandInControl } from '../../tests/support/installStandIn';
import { freshSignIn } from '../../tests/support/signInStubs';
import { accountInfoStore } from './accountInfoStore';
import { SignInPage } from './SignInPage';
import { signInUrl } from './signInLink';
import { installMatchMedia } from '../../tests/support/domShims';

let shell: StandInControl;
beforeAll(() => {
  shell = installStandIn();
  installMatchMedia();
});

const callsOf = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd);

beforeEach(() => {
  freshSignIn(shell);
  accountInfoStore.setState({ signInStatus: 'signedOut' });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function renderPage() {
  render(
    <MemoryRouter initialEntries={['/settings']}>
      <Routes>
        <Route path="*" element={<SignInPage />} />
      </Routes>
    </MemoryRouter>,
  );
}

it('opens the sign-in page in the browser, then offers to open it again, copy it or paste a token', async () => {
  renderPage();
  expect(screen.getByText(/By signing in you accept/).textContent).toBe(
    'By signing in you accept our Terms of use and Privacy policy',
  );
  fireEvent.click(screen.getByText('Terms of use'));
  fireEvent.click(screen.getByRole('button', { name: 'Connect to Notion' }));
  expect(screen.getByText('Sign in from your browser to continue')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'open it manually' }));
  await waitFor(() => expect(callsOf('plugin:shell|open')).toHaveLength(3));
  expect(callsOf('plugin:shell|open').map((c) => c.args.path)).toEqual([
    `${SERVICE_BASE_URL}/tos`,
    signInUrl(SERVICE_BASE_URL),
    signInUrl(SERVICE_BASE_URL),
  ]);

  fireEvent.click(screen.getByRole('button', { name: 'copy the URL' }));
  expect(await screen.findByText('Copy the URL success')).toBeTruthy();
  expect(callsOf('plugin:clipboard-manager|write_text').map((c) => c.args)).toEqual([
    { text: signInUrl(SERVICE_BASE_URL) },
  ]);
});

it('the token dialog submits only text that is not blank, and signs in with it trimmed', async () => {
  renderPage();
  fireEvent.click(screen.getByRole('button', { name: 'Connect to Notion' }));
  fireEvent.click(screen.getByRole('button', { name: 'Enter authorization token to sign in' }));
  // The dialog's code loads on first use: on a busy machine that alone can take seconds.
  const input = (await screen.findByRole('textbox', {}, { timeout: 15_000 })) as HTMLInputElement;
  const submit = screen.getByRole('button', { name: 'Submit' }) as HTMLButtonElement;
  expect(submit.disabled).toBe(true);
  fireEvent.change(input, { target: { value: ' \t ' } });
  expect(submit.disabled).toBe(true);
  fireEvent.change(input, { target: { value: ' pasted-token ' } });
  fireEvent.click(submit);
  await waitFor(() => expect(accountInfoStore.getState().signInStatus).toBe('signedIn'));
  expect(localStorage.getItem('code')).toBe('pasted-token');
  expect(callsOf('show_main_window')).toHaveLength(1);
});

it('a second launch with a sign-in link signs in; one without a code is ignored', async () => {
  renderPage();
  await waitFor(() => expect(shell.listenerCount('single-instance')).toBe(1));
  // The page logs each launch it is handed, before it looks at the arguments.
  const log = vi.spyOn(console, 'log');
  shell.secondInstance(['/usr/bin/tovemark', 'tovemark://auth']);
  await waitFor(() => expect(log).toHaveBeenCalledWith('single-instance'));
  expect(localStorage.getItem('code')).toBeNull();
  expect(callsOf('show_main_window')).toHaveLength(0);
  shell.secondInstance(['/usr/bin/tovemark', 'tovemark://auth?code=first', 'tovemark://auth?code=second']);
  await waitFor(() => expect(localStorage.getItem('code')).toBe('first'));
  expect(callsOf('show_main_window')).toHaveLength(1);
  cleanup();
  await waitFor(() => expect(shell.listenerCount('single-instance')).toBe(0));
});
