// The page shown while nobody is signed in: sign in through the browser, or paste a token.
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { Button, Typography } from 'antd';
import { SERVICE_BASE_URL } from '../foundation/config';
import { pageMessage } from '../foundation/pageHandles';
import { writeClipboardText } from '../foundation/shell';
import { layoutStore } from '../foundation/stores/layoutStore';
import { openExternal } from '../foundation/openExternal';
import { subscribeSignInUrls, trySignIn, type Navigate } from './signIn';
import { firstSignInLink, signInUrl } from './signInLink';

// The token dialog's code loads when it is first opened; the sign-in page shows without it.
const TokenDialog = lazy(() => import('./TokenDialog').then((m) => ({ default: m.TokenDialog })));

const appIcon = `${import.meta.env.BASE_URL ?? '/'}tovemark.svg`;

function open(url: string): void {
  openExternal(url).catch(() => undefined);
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

export function SignInPage() {
  const navigate = useNavigate();
  const titlebarHeight = layoutStore((s) => s.titlebarHeight);
  const url = useMemo(() => signInUrl(SERVICE_BASE_URL), []);
  const [browserOpened, setBrowserOpened] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  // Once opened the dialog stays mounted, so that it closes with its animation.
  const [dialogUsed, setDialogUsed] = useState(false);
  const openDialog = () => {
    setDialogUsed(true);
    setDialogOpen(true);
  };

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
          <Button type="link" size="small" onClick={openDialog}>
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
        style={{
          position: 'absolute',
          bottom: 40,
          left: '10%',
          width: '80%',
          margin: 0,
          textAlign: 'center',
        }}
      >
        {'By signing in you accept '}
        {'our '}
        <ExternalLink href={`${SERVICE_BASE_URL}/tos`}>Terms of use</ExternalLink>
        {' and '}
        <ExternalLink href={`${SERVICE_BASE_URL}/privacy-policy`}>Privacy policy</ExternalLink>
      </p>
      {dialogUsed ? (
        <Suspense fallback={null}>
          <TokenDialog open={dialogOpen} onClose={() => setDialogOpen(false)} navigate={navigate} />
        </Suspense>
      ) : null}
    </div>
  );
}
