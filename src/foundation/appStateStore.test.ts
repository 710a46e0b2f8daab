import { expect, it } from 'vitest';
import { defaultPrimaryColor } from '../ui/theme';
import { appStateStore } from './appStateStore';

it('starts with the default primary colour of the UI theme', () => {
  expect(appStateStore.getState().primaryColor).toBe(defaultPrimaryColor);
});
