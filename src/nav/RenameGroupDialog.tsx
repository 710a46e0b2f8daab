// The dialog that renames a navigation group.
import { useState } from 'react';
import { Form, Input, Modal } from 'antd';
import { pageMessage } from '../foundation/pageHandles';
import { accountSettingsStore } from './accountSettingsStore';
import { RENAME_FAILED } from './messages';
import type { NavGroupNode } from './navTreeModel';

export function RenameGroupDialog({ group, onClose }: { group: NavGroupNode; onClose: () => void }) {
  const [title, setTitle] = useState(group.title ?? '');
  const [saving, setSaving] = useState(false);
  const trimmed = title.trim();
  const save = async () => {
    if (!trimmed) return;
    setSaving(true);
    try {
      await accountSettingsStore.getState().updateNavGroup(group.id, trimmed);
      onClose();
    } catch {
      void pageMessage().error(RENAME_FAILED);
    } finally {
      setSaving(false);
    }
  };
  return (
    <Modal
      open
      title="Rename group"
      onCancel={onClose}
      onOk={save}
      okButtonProps={{ disabled: !trimmed, loading: saving }}
    >
      <Form onFinish={save}>
        <Input autoFocus value={title} onChange={(e) => setTitle(e.target.value)} />
      </Form>
    </Modal>
  );
}
