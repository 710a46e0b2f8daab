// @vitest-environment jsdom
import { afterEach, beforeAll, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { installMatchMedia } from '../../tests/support/domShims';
import { accountInfoStore } from './accountInfoStore';
import { ProfileRow } from './ProfileRow';
import type { Profile } from './types';

beforeAll(() => installMatchMedia());
afterEach(() => cleanup());

const profile: Profile = { id: 'u1', name: 'Ada', email: 'ada@example.test', image: '', workspaces: [] };

it.each<[string, boolean, Profile | undefined, boolean, string]>([
  ['loading without a profile: skeleton', true, undefined, true, ''],
  ['loading with a stored profile: the stored name', true, profile, false, 'Ada'],
  ['not loading: the name', false, profile, false, 'Ada'],
  ['not loading, no profile: nothing', false, undefined, false, ''],
])('%s', (_name, fetchingProfile, stored, skeleton, text) => {
  accountInfoStore.setState({ fetchingProfile, profile: stored });
  const { container } = render(<ProfileRow className="row" />);
  const row = container.querySelector('.row')!;
  expect(row.querySelector('.ant-skeleton') !== null).toBe(skeleton);
  expect(row.textContent).toBe(text);
});

it('shows the avatar it is given instead of the default one', () => {
  accountInfoStore.setState({ profile });
  const { container } = render(<ProfileRow avatar={<i className="mine" />} />);
  expect(container.querySelector('.mine')).not.toBeNull();
  expect(container.querySelector('.ant-avatar')).toBeNull();
});
