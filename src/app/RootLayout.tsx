// The composition root: title bar, side bar, detail slot and the current page, and the
// page-wide activities that run for the life of the page.
import { lazy, Suspense, useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import { Outlet, useNavigate } from 'react-router-dom';
import { useShallow } from 'zustand/react/shallow';
import { accountInfoStore } from '../account/accountInfoStore';
import { SignInPage } from '../account/SignInPage';
import { TOKEN_KEY } from '../account/signIn';
import { appStateStore } from '../foundation/appStateStore';
import { listenerCleanup } from '../foundation/bridge';
import { appWindow } from '../foundation/shell';
import { markOnce } from '../foundation/markOnce';
import { layoutStore } from '../foundation/stores/layoutStore';
import { networkStore } from '../foundation/stores/networkStore';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import { ImportModalHost } from '../settings/ImportModalHost';
import { accountSettingsStore } from '../nav/accountSettingsStore';
import { AppShell } from '../ui/AppShell';
import { DetailDrawer } from '../ui/chrome/DetailDrawer';
import { useIsFullscreen, useResizeRule } from '../ui/chrome/hooks';
import { actionsSlot, detailHeaderSlot, detailSlot, titleSlot } from '../ui/slots/portalSlot';
import { TitleBar } from '../ui/chrome/TitleBar';
import { WINDOW_CONTROLS_WIDTH, WindowControls } from '../ui/chrome/WindowControls';
import { GlobalOverrides } from '../ui/sidebar/GlobalOverrides';
import { isMac } from '../ui/theme';
import { updateCheckLoop } from '../update/updater';
import { firstScreenEnded } from './firstPaint';
import { loadSignedInFrame, screenOf } from './screens';
import { usePageEffects } from './usePageEffects';

// The signed-in parts of the frame: loaded before the first render when a token is stored,
// otherwise once the sign-in page is shown, and drawn without suspending once loaded.
const SideBar = lazy(() => screenOf(loadSignedInFrame, (m) => m.SideBar));
const SiderToggle = lazy(() => screenOf(loadSignedInFrame, (m) => m.SiderToggle));
const HistoryButtons = lazy(() => screenOf(loadSignedInFrame, (m) => m.HistoryButtons));
const framePart = (element: ReactNode) => <Suspense fallback={null}>{element}</Suspense>;

/** While signed out, the signed-in frame loads after the first screen, ready for the sign-in. */
function useSignedInFrameReady(signedIn: boolean): void {
  useEffect(() => {
    if (!signedIn) void firstScreenEnded.then(() => loadSignedInFrame()).catch(() => {});
  }, [signedIn]);
}

const hasToken = () => Boolean(localStorage.getItem(TOKEN_KEY));

function refreshAccount(): void {
  if (!hasToken()) return;
  void accountInfoStore.getState().fetchProfile();
  accountSettingsStore
    .getState()
    .fetchAcountSettings()
    .catch(() => undefined);
}

/** Profile and settings: at mount, on every change of the online flag, on each focus while online. */
function useAccountRefresh(): void {
  const online = networkStore((s) => s.online);
  useEffect(() => {
    refreshAccount();
    return listenerCleanup(
      appWindow.onFocusChanged((focused) => {
        if (focused && online) refreshAccount();
      }),
    );
  }, [online]);
}

/** The error reports' "device" context follows the signed-in e-mail. */
export function useCrashReportContext(): void {
  const email = accountInfoStore((s) => s.profile?.email);
  useEffect(() => {
    window.Sentry?.setContext('device', { email: email || 'anonymous' });
  }, [email]);
}

function suppressContextMenu(event: Event): void {
  event.preventDefault();
}

export function RootLayout() {
  markOnce('boot: root layout drawn');
  const navigate = useNavigate();
  const signedIn = accountInfoStore((s) => s.signInStatus === 'signedIn');
  const { titlebarHeight, siderWidth, siderCollapsed, detailWidth, detailOpened, floatDetail } = layoutStore(
    useShallow((s) => ({
      titlebarHeight: s.titlebarHeight,
      siderWidth: s.siderWidth,
      siderCollapsed: s.siderCollapsed,
      detailWidth: s.detailWidth,
      detailOpened: s.detailOpened,
      floatDetail: s.floatDetail,
    })),
  );
  const fullscreen = useIsFullscreen();
  const docked = detailOpened && !floatDetail;
  const togglePadding = isMac && !fullscreen ? 72 : 16;

  useLayoutEffect(() => markOnce('boot: root layout committed'), []);
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    performance.mark('boot: root layout mounted');
    const last = connectedBlockStore.getState().lastViewBlockId;
    if (last) navigate(`/connected/${last}`, { replace: true });
    updateCheckLoop();
  }, [navigate]);
  useAccountRefresh();
  useEffect(() => {
    document.addEventListener('contextmenu', suppressContextMenu, true);
    return () => document.removeEventListener('contextmenu', suppressContextMenu, true);
  }, []);
  usePageEffects();
  useResizeRule();
  useCrashReportContext();
  useSignedInFrameReady(signedIn);

  const titleBar = (
    <TitleBar
      size={titlebarHeight}
      prepend={
        signedIn ? (
          <div
            className="title-bar__toggle"
            style={{
              display: 'flex',
              alignItems: 'center',
              flex: 'none',
              paddingLeft: togglePadding,
              width: siderCollapsed ? togglePadding + 12 : siderWidth,
            }}
          >
            {framePart(<SiderToggle />)}
          </div>
        ) : undefined
      }
      title={
        signedIn ? (
          <div className="title-bar__row" style={{ display: 'flex', alignItems: 'center', height: '100%' }}>
            {framePart(<HistoryButtons />)}
            <titleSlot.Target
              style={{ flex: 1, display: 'flex', alignItems: 'center', minWidth: 0, height: '100%' }}
            />
            <actionsSlot.Target style={{ display: 'flex', alignItems: 'center', height: '100%' }} />
            <detailHeaderSlot.Target
              style={{
                display: 'flex',
                alignItems: 'center',
                flex: 'none',
                height: '100%',
                overflow: 'hidden',
                width: docked ? detailWidth - (isMac ? 0 : WINDOW_CONTROLS_WIDTH) : 0,
                paddingLeft: docked ? 24 : 0,
                transition: 'all .3s ease-out',
              }}
            />
          </div>
        ) : undefined
      }
    >
      <WindowControls />
    </TitleBar>
  );

  const closeDrawer = () => {
    layoutStore.getState().set({ detailOpened: false });
    appStateStore.getState().set({ currentPageId: undefined });
  };

  return (
    <AppShell
      extra={
        <>
          {titleBar}
          {signedIn ? framePart(<SideBar />) : null}
          {floatDetail ? (
            <DetailDrawer
              placement="bottom"
              height="50vh"
              mask={false}
              open={detailOpened}
              onClose={closeDrawer}
            >
              <detailSlot.Target className="detail-slot" />
            </DetailDrawer>
          ) : (
            <detailSlot.Target className="detail-slot" />
          )}
        </>
      }
      bodyStyle={{
        left: siderCollapsed || !signedIn ? 0 : siderWidth,
        right: docked && signedIn ? detailWidth : 0,
        zIndex: 3,
      }}
    >
      <GlobalOverrides />
      {signedIn ? <Outlet /> : <SignInPage />}
      <ImportModalHost />
    </AppShell>
  );
}
