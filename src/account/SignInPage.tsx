// The page shown while nobody is signed in: sign in through the browser, or paste a token.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { Button, Form, Input, Modal, Typography } from 'antd';
import { SERVICE_BASE_URL } from '../foundation/config';
import { pageMessage } from '../foundation/pageHandles';
import { writeClipboardText } from '../foundation/shell';
import { layoutStore } from '../foundation/stores/layoutStore';
import { openExternal } from '../foundation/openExternal';
import { signIn, subscribeSignInUrls, type Navigate } from './signIn';
import { firstSignInLink, signInUrl } from './signInLink';

const appIcon = `${import.meta.env.BASE_URL ?? '/'}tovemark.svg`;

function open(url: string): void {
  openExternal(url).catch(() => undefined);
}

/** Signs in and keeps a failure quiet: the input is not echoed anywhere, it may be a token. */
function trySignIn(value: string, navigate: Navigate): void {
  signIn(value, navigate).catch(() => console.warn('Sign-in input is no valid link'));
}

function ExternalLink({ href, children }: { href: string; children: string }) {
  const onClick = (e: MouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    open(href);
  };
  return (
    <a href={href} onClick={onClick}>
      {children}
    </a>
  );
}

function TokenDialog({ open: isOpen, onClose, navigate }: { open: boolean; onClose: () => void; navigate: Navigate }) {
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

export function SignInPage() {
  const navigate = useNavigate();
  const titlebarHeight = layoutStore((s) => s.titlebarHeight);
  const url = useMemo(() => signInUrl(SERVICE_BASE_URL), []);
  const [browserOpened, setBrowserOpened] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);

  const navigateRef = useRef<Navigate>(navigate);
  navigateRef.current = navigate;

  useEffect(
    () =>
      subscribeSignInUrls((urls) => {
        const link = firstSignInLink(urls);
        if (link) trySignIn(link, (to, options) => navigateRef.current(to, options));
      }),
    [],
  );

  const connect = () => {
    open(url);
    setBrowserOpened(true);
  };
  const copyUrl = () => {
    writeClipboardText(url).then(
      () => void pageMessage().success('Copy the URL success'),
      () => undefined,
    );
  };

  return (
    <div
      className="sign-in"
      style={{
        position: 'relative',
        height: '100%',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 16,
        paddingTop: titlebarHeight,
      }}
    >
      <img src={appIcon} alt="" width={80} draggable={false} style={{ userSelect: 'none' }} />
      {browserOpened ? (
        <div style={{ maxWidth: 400, textAlign: 'center' }}>
          <Typography.Title level={3}>Sign in from your browser to continue</Typography.Title>
          <Typography.Paragraph type="secondary">
            If your browser hasn't opened Tovemark for you sign in,
            <Button type="link" size="small" onClick={() => open(url)}>
              open it manually
            </Button>
            or
            <Button type="link" size="small" onClick={copyUrl}>
              copy the URL
            </Button>
            .
          </Typography.Paragraph>
          <Button type="link" size="small" onClick={() => setDialogOpen(true)}>
            Enter authorization token to sign in
          </Button>
        </div>
      ) : (
        <div style={{ maxWidth: 400, textAlign: 'center' }}>
          <Button onClick={connect}>Connect to Notion</Button>
        </div>
      )}
      <p
        className="sign-in__footer"
        style={{ position: 'absolute', bottom: 40, left: '10%', width: '80%', margin: 0, textAlign: 'center' }}
      >
        {'By signing in you accept '}
        {'our '}
        <ExternalLink href={`${SERVICE_BASE_URL}/tos`}>Terms of use</ExternalLink>
        {' and '}
        <ExternalLink href={`${SERVICE_BASE_URL}/privacy-policy`}>Privacy policy</ExternalLink>
      </p>
      <TokenDialog open={dialogOpen} onClose={() => setDialogOpen(false)} navigate={navigate} />
    </div>
  );
}
