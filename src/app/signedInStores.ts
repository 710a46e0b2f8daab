// What only a signed-in page keeps beyond its screens: the account stores, the action queue and
// its synchronisation. The boot loads it at once when a token is stored; otherwise it loads on
// sign-in, or when sign-out needs its stores' resets. Each store joins the sign-out as it loads.
import { message } from 'antd';
import { onUnsavedChanges } from '../sync/persist';
// The steps that keep unsent changes across a sign-out and bring them back at the next sign-in.
import '../sync/keptChanges';
// The workspace users: an account store that sign-out resets, whatever screen has shown them.
import '../notion/peopleStore';

export { connectedBlockStore } from '../lists/connectedBlockStore';
export { accountSettingsStore } from '../nav/accountSettingsStore';
export { backgroundSync, listenToSyncEvents } from './backgroundSync';

onUnsavedChanges(() => {
  void message.warning({
    key: 'unsaved-changes',
    content:
      'Your latest changes could not be saved on this device: its storage is full. Changes to existing items are sent while Tovemark stays open; new items and lists wait until there is room to save them.',
    duration: 8,
  });
});
