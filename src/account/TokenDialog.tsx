// The dialog of the sign-in page that takes a pasted token (or sign-in link).
import { useState } from 'react';
import { Button, Form, Input, Modal } from 'antd';
import { trySignIn, type Navigate } from './signIn';

export function TokenDialog({
  open: isOpen,
  onClose,
  navigate,
}: {
  open: boolean;
  onClose: () => void;
  navigate: Navigate;
}) {
  const [token, setToken] = useState('');
  const submit = () => {
    if (!/\S/.test(token)) return;
    trySignIn(token, navigate);
    onClose();
  };
  return (
    <Modal title="Enter authorization token to sign in" open={isOpen} footer={null} onCancel={onClose}>
      <Form layout="vertical" onFinish={submit}>
        <Form.Item>
          <Input size="large" value={token} onChange={(e) => setToken(e.target.value)} />
        </Form.Item>
        <Button type="primary" size="large" block htmlType="submit" disabled={!/\S/.test(token)}>
          Submit
        </Button>
      </Form>
    </Modal>
  );
}
