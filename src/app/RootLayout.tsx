// The composition root: title bar, side bar, detail slot and the current page, and the
// page-wide activities that run for the life of the page.
import {
  lazy,
  Suspense,
  useEffect,
  useLayoutEffect,
  useRef,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { Outlet, useLocation, useMatch, useNavigate } from 'react-router-dom';
import { useShallow } from 'zustand/react/shallow';
import { accountInfoStore } from '../account/accountInfoStore';
import { SignInPage } from '../account/SignInPage';
import { appStateStore } from '../foundation/appStateStore';
import { listenerCleanup } from '../foundation/bridge';
import { appWindow } from '../foundation/shell';
import { markOnce } from '../foundation/markOnce';
import { layoutStore } from '../foundation/stores/layoutStore';
import { networkStore } from '../foundation/stores/networkStore';
import { TOKEN_KEY } from '../foundation/token';
import { ImportModalHost } from '../settings/ImportModalHost';
import { AppShell } from '../ui/AppShell';
import { useIsFullscreen, useResizeRule } from '../ui/chrome/hooks';
import { actionsSlot, detailHeaderSlot, detailSlot, titleSlot } from '../ui/slots/portalSlot';
import { TitleBar } from '../ui/chrome/TitleBar';
import { WINDOW_CONTROLS_WIDTH, WindowControls } from '../ui/chrome/WindowControls';
import { GlobalOverrides } from '../ui/sidebar/GlobalOverrides';
import { useInvertColorOn } from '../ui/invertColor';
import { isMac } from '../ui/theme';
import { updateCheckLoop } from '../update/updater';
import { LIST_ROUTE, loadSignedInPage, screenOf, withModule } from './screens';
import { usePageEffects } from './usePageEffects';

// The signed-in parts of the frame: loaded before the first render when a token is stored,
// otherwise on sign-in, and drawn without suspending once loaded.
const SideBar = lazy(() => screenOf(loadSignedInPage, (m) => m.SideBar));
const SiderToggle = lazy(() => screenOf(loadSignedInPage, (m) => m.SiderToggle));
const HistoryButtons = lazy(() => screenOf(loadSignedInPage, (m) => m.HistoryButtons));
const DetailDrawer = lazy(() => screenOf(loadSignedInPage, (m) => m.DetailDrawer));
const framePart = (element: ReactNode) => <Suspense fallback={null}>{element}</Suspense>;

/** The signed-in frame loads as soon as a sign-in begins (at once when it is already there). */
function useSignedInFrameReady(signingIn: boolean): void {
  useEffect(() => {
    if (signingIn) loadSignedInPage().catch(() => {});
  }, [signingIn]);
}

const noStore = () => () => {};

/** Whether the route shows a connected list that exists; never before the lists' store has loaded. */
function useShowsKnownList(): boolean {
  const blockId = useMatch('/connected/:blockId')?.params.blockId;
  const lists = loadSignedInPage.loaded()?.connectedBlockStore;
  return useSyncExternalStore(lists?.subscribe ?? noStore, () =>
    lists && blockId ? Object.hasOwn(lists.getState().blockMap, blockId) : false,
  );
}

const hasToken = () => Boolean(localStorage.getItem(TOKEN_KEY));

function refreshAccount(): void {
  if (!hasToken()) return;
  void accountInfoStore.getState().fetchProfile();
  withModule(loadSignedInPage, ({ accountSettingsStore }) =>
    accountSettingsStore
      .getState()
      .fetchAcountSettings()
      .catch(() => undefined),
  );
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
  const { pathname } = useLocation();
  const signInStatus = accountInfoStore((s) => s.signInStatus);
  const signedIn = signInStatus === 'signedIn';
  const invert = useInvertColorOn(useShowsKnownList());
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
    // A page that starts signed out opens no list: the sign-in goes to the start page. The boot
    // has mostly opened it already, before the first render.
    const last = loadSignedInPage.loaded()?.connectedBlockStore.getState().lastViewBlockId;
    if (last && pathname !== `${LIST_ROUTE}${last}`) navigate(`${LIST_ROUTE}${last}`, { replace: true });
    updateCheckLoop();
  }, [navigate, pathname]);
  useAccountRefresh();
  useEffect(() => {
    document.addEventListener('contextmenu', suppressContextMenu, true);
    return () => document.removeEventListener('contextmenu', suppressContextMenu, true);
  }, []);
  usePageEffects();
  useResizeRule();
  useCrashReportContext();
  useSignedInFrameReady(signInStatus !== 'signedOut');

  const titleBar = (
    <TitleBar
      size={titlebarHeight}
      invert={invert}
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
            // Only a signed-in page shows an item's detail.
            signedIn &&
            framePart(
              <DetailDrawer
                placement="bottom"
                height="50vh"
                mask={false}
                open={detailOpened}
                onClose={closeDrawer}
              >
                <detailSlot.Target className="detail-slot" />
              </DetailDrawer>,
            )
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
