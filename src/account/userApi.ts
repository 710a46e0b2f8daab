// The user's account on the service.
import { apiClient } from '../foundation/api';
import type { Profile } from './types';

export const userApi = {
  getProfile: () => apiClient.get<Profile>('/api/user/profile'),
};
