// Minimal root until the layout and routes land: mounts the page-wide hooks, the sign-in page
// while signed out, and a bare signed-in frame with the navigation tree.
import { useEffect, useState, type FormEvent } from 'react';
import { HashRouter, Route, Routes } from 'react-router-dom';
import { signOut, setSignOutGuard } from '../foundation/signOut';
import { useOnlineWatcher } from '../foundation/stores/networkStore';
import { accountInfoStore } from '../account/accountInfoStore';
import { fetchProfile, TOKEN_KEY } from '../account/signIn';
import { SignInPage } from '../account/SignInPage';
import { signOutGuard, useSignOutWatcher } from '../account/signOutWatch';
import { accountSettingsStore } from '../nav/accountSettingsStore';
import { NavTree } from '../nav/NavTree';
import { useFirstPaint } from './firstPaint';

function SignedIn() {
  const [groupTitle, setGroupTitle] = useState('');
  const createGroup = (e: FormEvent) => {
    e.preventDefault();
    if (!groupTitle.trim()) return;
    void accountSettingsStore
      .getState()
      .addNavGroup(groupTitle.trim())
      .then(() => setGroupTitle(''), () => undefined);
  };
  return (
    <div style={{ display: 'flex', height: '100%' }}>
      <aside style={{ width: 220, display: 'flex', flexDirection: 'column' }}>
        <NavTree />
        <form onSubmit={createGroup}>
          <input aria-label="Group name" value={groupTitle} onChange={(e) => setGroupTitle(e.target.value)} />
          <button type="submit">Create group</button>
        </form>
        <button type="button" onClick={() => void signOut(true)}>
          Sign out
        </button>
      </aside>
      <main style={{ flex: 1 }}>
        <Routes>
          <Route path="*" element={null} />
        </Routes>
      </main>
    </div>
  );
}

function Body() {
  const signedIn = accountInfoStore((s) => s.signInStatus === 'signedIn');
  useSignOutWatcher();
  useEffect(() => {
    setSignOutGuard(signOutGuard);
    // Without a stored token there is nobody to ask the service about: sign in first.
    if (localStorage.getItem(TOKEN_KEY) === null) {
      accountInfoStore.setState({ signInStatus: 'signedOut' });
      return;
    }
    void fetchProfile();
    accountSettingsStore.getState().fetchAcountSettings().catch(() => undefined);
  }, []);
  return signedIn ? <SignedIn /> : <SignInPage />;
}

export function Root() {
  useFirstPaint();
  useOnlineWatcher();
  return (
    <div className="app-root" style={{ height: '100vh' }}>
      <header>Tovemark</header>
      <HashRouter>
        <Body />
      </HashRouter>
    </div>
  );
}
