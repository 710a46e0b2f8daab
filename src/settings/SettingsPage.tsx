// The settings route: the signed-in user, the colour scheme and help links.
import { useEffect } from 'react';
import { Button, Segmented, Space, Switch, Typography } from 'antd';
import { accountInfoStore } from '../account/accountInfoStore';
import { communityInviteUrl, issueTrackerUrl, socialProfileUrl, supportEmail } from '../foundation/config';
import { openExternal } from '../foundation/openExternal';
import { listenerCleanup } from '../foundation/bridge';
import { appWindow } from '../foundation/shell';
import { signOut } from '../foundation/signOut';
import { layoutStore } from '../foundation/stores/layoutStore';
import { preferencesStore } from '../foundation/stores/preferencesStore';
import { themeStore, type Scheme } from '../foundation/stores/themeStore';
import { FadeInTitle } from '../lists/FadeInTitle';
import { scrollStore } from '../lists/scrollStore';
import { CachedAvatar } from '../ui/CachedImage';
import { ListRow } from '../ui/ListRow';
import { useScrollPosition } from '../ui/ScrollArea';
import { Section } from '../ui/Section';
import { PageHeader } from '../ui/slots/PageHeader';
import { WorkspaceIcon, initialOf } from './WorkspaceIcon';

function open(url: string): void {
  void openExternal(url).catch(() => undefined);
}

export function ProfileSection() {
  const profile = accountInfoStore((s) => s.profile);
  useEffect(() => {
    void accountInfoStore.getState().fetchProfile();
    return listenerCleanup(
      appWindow.onFocusChanged((focused) => {
        if (focused) void accountInfoStore.getState().fetchProfile();
      }),
    );
  }, []);
  return (
    <>
      <ListRow
        icon={
          <CachedAvatar size="large" src={profile?.image} cacheName={profile?.id || 'profile'}>
            {initialOf(profile?.name)}
          </CachedAvatar>
        }
        title={
          <Space direction="vertical" size="small" style={{ gap: 0 }}>
            <Typography.Text>{profile?.name}</Typography.Text>
            <Typography.Text type="secondary">{profile?.email}</Typography.Text>
          </Space>
        }
        extra={
          <Button type="link" danger onClick={() => void signOut(true)}>
            Sign out
          </Button>
        }
      />
      <Section title="Connected workspaces">
        {(profile?.workspaces ?? []).map((w) => (
          <ListRow key={w.workspaceId} title={w.workspaceName} icon={<WorkspaceIcon workspace={w} />} />
        ))}
      </Section>
    </>
  );
}

export function GeneralSection() {
  const scheme = themeStore((s) => s.scheme);
  const invertColor = preferencesStore((s) => s.invertColor === true);
  return (
    <Section title="General">
      <ListRow
        title="Theme"
        extra={
          <Segmented<Scheme>
            value={scheme}
            options={[
              { label: 'Auto', value: 'auto' },
              { label: 'Light', value: 'light' },
              { label: 'Dark', value: 'dark' },
            ]}
            onChange={(value) => themeStore.getState().setScheme(value)}
          />
        }
      />
      <ListRow
        title="Invert color mode (when light)"
        extra={
          <Switch
            aria-label="Invert color mode (when light)"
            checked={invertColor}
            onChange={(checked) => preferencesStore.getState().set({ invertColor: checked })}
          />
        }
      />
    </Section>
  );
}

export function HelpSection() {
  const rows: Array<[string, string, string]> = [
    ['Discord', 'Join', communityInviteUrl],
    ['Twitter', 'Send message', socialProfileUrl],
    ['Github', 'Submit issue', issueTrackerUrl],
  ];
  return (
    <Section title="Help and feedback">
      <ListRow
        title="Support email"
        extra={
          <Button type="text" size="small" onClick={() => open(`mailto:${supportEmail}`)}>
            {supportEmail}
          </Button>
        }
      />
      {rows.map(([title, label, url]) => (
        <ListRow
          key={title}
          title={title}
          extra={
            <Button size="small" style={{ width: 140 }} onClick={() => open(url)}>
              {label}
            </Button>
          }
        />
      ))}
    </Section>
  );
}

export function SettingsPage() {
  const maxContentWidth = layoutStore((s) => s.maxContentWidth);
  const scrolled = scrollStore((s) => s.scrollTop !== 0);
  const [ref] = useScrollPosition<HTMLDivElement>(
    ({ scrollTop }) => scrollStore.getState().set({ scrollTop }),
    [],
  );
  return (
    <div ref={ref} className="settings" style={{ position: 'relative', height: '100%', overflowY: 'auto' }}>
      <PageHeader showBackground={scrolled}>
        <div
          style={{
            display: 'flex',
            width: '100%',
            height: '100%',
            alignItems: 'center',
            justifyContent: 'center',
          }}
        >
          <FadeInTitle>Settings</FadeInTitle>
        </div>
      </PageHeader>
      <div
        className="settings__body"
        style={{ padding: '0 24px 24px', margin: '0 auto', maxWidth: maxContentWidth }}
      >
        <Typography.Title level={3}>Settings</Typography.Title>
        <ProfileSection />
        <GeneralSection />
        <HelpSection />
      </div>
    </div>
  );
}
