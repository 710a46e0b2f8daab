import { useRef, useState } from 'react';
import { Button, Form, Input } from 'antd';
import { accountSettingsStore } from '../nav/accountSettingsStore';
import { importFooterSlot } from './footerSlot';

/** Names and creates a navigation group. */
export function CreateGroupDialog({ onClose }: { onClose: () => void }) {
  const [name, setName] = useState('');
  const [creating, setCreating] = useState(false);
  // Enter and "Create" both create; a second press while the first request runs, or once the
  // group is made and the dialog closes, does nothing.
  const busy = useRef(false);
  const valid = /\S/.test(name);
  const create = async () => {
    if (!valid || busy.current) return;
    busy.current = true;
    setCreating(true);
    try {
      await accountSettingsStore.getState().addNavGroup(name.trim());
      onClose();
    } catch {
      // Stays open with its name, and may create again.
      busy.current = false;
    } finally {
      setCreating(false);
    }
  };
  return (
    <div style={{ padding: '24px 0' }}>
      <Form layout="vertical" onFinish={create}>
        <Form.Item label="Group name" htmlFor="create-group-name">
          <Input id="create-group-name" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </Form.Item>
      </Form>
      <importFooterSlot.Source>
        <Button onClick={onClose}>Cancel</Button>
        <Button type="primary" disabled={!valid} loading={creating} onClick={create}>
          Create
        </Button>
      </importFooterSlot.Source>
    </div>
  );
}
