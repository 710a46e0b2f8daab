// The user's account on the service.
import { apiClient } from '../foundation/api';
import type { Profile } from './types';
import type { AccountSettings } from '../nav/types';

export const userApi = {
  getProfile: () => apiClient.get<Profile>('/api/user/profile'),
  getSettings: () => apiClient.get<AccountSettings>('/api/user/settings'),
  patchSettings: (settings: Partial<AccountSettings>) =>
    apiClient.patch<AccountSettings>('/api/user/settings', { data: settings }),
};
