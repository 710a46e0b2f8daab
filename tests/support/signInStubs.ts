// A unit test's start for signing in: the stand-in shell's calls cleared, no link the app was
// opened with, and the profile and settings requests a sign-in makes answered empty.
import { vi } from 'vitest';
import { userApi } from '../../src/account/userApi';
import { settingsApi } from '../../src/nav/settingsApi';
import type { StandInControl } from './installStandIn';

export function freshSignIn(shell: StandInControl): void {
  shell.calls.length = 0;
  shell.setOverride('plugin:deep-link|get_current', { result: null });
  vi.spyOn(userApi, 'getProfile').mockResolvedValue({
    id: 'u',
    name: 'U',
    email: '',
    image: '',
    workspaces: [],
  });
  vi.spyOn(settingsApi, 'getSettings').mockResolvedValue({ navList: [] });
}
