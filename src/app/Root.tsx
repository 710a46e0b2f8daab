// Minimal root until the layout and routes land: mounts the page-wide effects, the sign-in page
// while signed out, and a bare signed-in frame with the navigation tree.
import { useEffect, useState, type FormEvent } from 'react';
import { HashRouter, Route, Routes } from 'react-router-dom';
import { signOut } from '../foundation/signOut';
import { accountInfoStore } from '../account/accountInfoStore';
import { fetchProfile, TOKEN_KEY } from '../account/signIn';
import { SignInPage } from '../account/SignInPage';
import { accountSettingsStore } from '../nav/accountSettingsStore';
import { NavTree } from '../nav/NavTree';
import { usePageEffects } from './usePageEffects';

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
  return signedIn ? <SignedIn /> : <SignInPage />;
}

export function Root() {
  usePageEffects();
  // After the sign-out watcher has started, so a start without a token also drops the header.
  useEffect(() => {
    // Without a stored token there is nobody to ask the service about: sign in first.
    if (localStorage.getItem(TOKEN_KEY) === null) {
      accountInfoStore.setState({ signInStatus: 'signedOut' });
      return;
    }
    void fetchProfile();
    accountSettingsStore.getState().fetchAcountSettings().catch(() => undefined);
  }, []);
  return (
    <div className="app-root" style={{ height: '100vh' }}>
      <header>Tovemark</header>
      <HashRouter>
        <Body />
      </HashRouter>
    </div>
  );
}
