// The one modal of the import and create-group dialogs, opened through appStateStore
// (mounted by ImportModalHost once first opened).
import { appStateStore } from '../foundation/appStateStore';
import { ScrollShadowModal } from '../ui/ScrollShadowModal';
import { CreateGroupDialog } from './CreateGroupDialog';
import { importFooterSlot } from './footerSlot';
import { ImportDialog } from './ImportDialog';

const TITLES = { import: 'Import from Notion', 'create-group': 'Create group' } as const;

export function ImportModal() {
  const opened = appStateStore((s) => s.importDatabasesOpened);
  const type = appStateStore((s) => s.importModalType);
  const close = () => appStateStore.getState().set({ importDatabasesOpened: false });
  return (
    <ScrollShadowModal
      open={opened}
      destroyOnClose
      title={type ? TITLES[type] : undefined}
      onCancel={close}
      updateScrollDeps={[type]}
      footer={
        <importFooterSlot.Target
          style={{ display: 'flex', justifyContent: 'flex-end', alignItems: 'center', gap: 8 }}
        />
      }
    >
      {type === 'create-group' ? <CreateGroupDialog onClose={close} /> : null}
      {type === 'import' ? <ImportDialog onClose={close} /> : null}
    </ScrollShadowModal>
  );
}
