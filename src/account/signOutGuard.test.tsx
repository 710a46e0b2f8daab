// @vitest-environment jsdom
import { afterEach, beforeAll, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { installMatchMedia } from '../../tests/support/domShims';
import { signOutGuard } from './signOutWatch';

beforeAll(() => installMatchMedia());
afterEach(() => vi.restoreAllMocks());

const question = 'All your local cache will clean after sign out, please confirm.';

it.each([
  ['no confirmation asked', false, null, true],
  ['"Cancel" vetoes', true, 'Cancel', false],
  ['"OK" goes on', true, 'OK', true],
])('%s', async (_name, confirm, button, answer) => {
  history.pushState({ idx: 1 }, '', '#/a');
  history.pushState({ idx: 2 }, '', '#/b');
  const go = vi.spyOn(history, 'go').mockImplementation(() => {});
  const result = signOutGuard(confirm);
  if (button) {
    expect(await screen.findByText(question)).toBeTruthy();
    expect(screen.getByText('Sign out')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: button }));
  }
  await expect(result).resolves.toBe(answer);
  if (answer) expect(go).toHaveBeenCalledWith(-2);
  else expect(go).not.toHaveBeenCalled();
  await waitFor(() => expect(screen.queryByText(question)).toBeNull());
});

it.each<[string, { idx: number } | null, number | 'length' | null]>([
  ['the router numbers the entries: back to its first one, not beyond the page', { idx: 1 }, -1],
  ['at the first entry already: no move', { idx: 0 }, null],
  ['no number known: back by the history length', null, 'length'],
])('goes back to the first entry: %s', async (_name, state, steps) => {
  history.pushState(state, '', '#/c');
  const go = vi.spyOn(history, 'go').mockImplementation(() => {});
  await signOutGuard(false);
  if (steps === null) expect(go).not.toHaveBeenCalled();
  else expect(go).toHaveBeenCalledWith(steps === 'length' ? -(history.length - 1) : steps);
});
