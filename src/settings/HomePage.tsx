// The home route: the start panel, or, until the user once pressed "Start", the first-run guide
// with its two one-step tours to the side bar's import button and profile row.
import { useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { Button, Flex, Tour, Typography } from 'antd';
import { PlusOutlined } from '@ant-design/icons';
import { accountInfoStore } from '../account/accountInfoStore';
import { appStateStore } from '../foundation/appStateStore';
import { layoutStore } from '../foundation/stores/layoutStore';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import { ListRow } from '../ui/ListRow';
import { RoundCheckbox } from '../ui/RoundCheckbox';
import { Section } from '../ui/Section';
import { IMPORT_BUTTON_ID, PROFILE_BUTTON_ID } from '../ui/slots/frameIds';

const openImport = () =>
  appStateStore.getState().set({ importDatabasesOpened: true, importModalType: 'import' });

const panel = { width: '100%', maxWidth: 560, margin: '24px 0 24px' } as const;

type StepKey = 'import' | 'profile';

const tours: Record<StepKey, { title: string; description: string; target: string }> = {
  import: {
    title: 'Import from Notion',
    description: 'Import databases from notion and customize their display after importing',
    target: IMPORT_BUTTON_ID,
  },
  profile: {
    title: 'Account and settings',
    description:
      'You can connect multiple Notion workspaces, set the language, set the theme, etc. from the settings',
    target: PROFILE_BUTTON_ID,
  },
};

function Step({
  done,
  onOpen,
  link,
  children,
}: {
  done: boolean;
  onOpen: () => void;
  link: string;
  children: ReactNode;
}) {
  const primaryColor = appStateStore((s) => s.primaryColor);
  return (
    <ListRow
      className={`first-run__step${done ? ' done' : ''}`}
      icon={<RoundCheckbox primaryColor={primaryColor} checked={done} onChange={onOpen} />}
      title={
        <span style={{ textDecoration: done ? 'line-through' : undefined }}>
          Click on{' '}
          <Button type="link" size="small" onClick={onOpen} style={{ padding: '0 2px' }}>
            {link}
          </Button>{' '}
          {children}
        </span>
      }
    />
  );
}

export function FirstRunGuide() {
  const navigate = useNavigate();
  const fetchingProfile = accountInfoStore((s) => s.fetchingProfile);
  const profile = accountInfoStore((s) => s.profile);
  const hasList = connectedBlockStore((s) => s.blockIdList.length > 0);
  const [done, setDone] = useState<Record<StepKey, boolean>>({ import: false, profile: false });
  const [open, setOpen] = useState<StepKey | undefined>();

  if (fetchingProfile && !profile) {
    return (
      <div style={{ padding: '48px 24px 200px' }}>
        <ListRow />
      </div>
    );
  }

  const openTour = (key: StepKey) => {
    const layout = layoutStore.getState();
    if (layout.siderCollapsed) layout.set({ siderCollapsed: false });
    setOpen(key);
  };
  const closeTour = () => {
    setOpen((key) => {
      if (key) setDone((d) => ({ ...d, [key]: true }));
      return undefined;
    });
  };
  const start = () => {
    const first = connectedBlockStore.getState().blockIdList[0];
    if (first) navigate(`/connected/${first}`, { replace: true });
    else openImport();
    accountInfoStore.getState().setGuideUsed();
  };

  return (
    <Flex
      className="first-run"
      vertical
      align="center"
      justify="center"
      style={{ height: '100%', padding: '48px 24px 200px' }}
    >
      <Typography.Title level={1}>Welcome to Tovemark</Typography.Title>
      <div style={panel}>
        <Section>
          <Step done={done.import} onOpen={() => openTour('import')} link="Import from notion">
            connect your Notion database
          </Step>
          <Step done={done.profile} onOpen={() => openTour('profile')} link="Your profile">
            to view settings
          </Step>
        </Section>
      </div>
      <Button
        type="primary"
        size="large"
        style={{ width: 200 }}
        disabled={!(hasList || (done.import && done.profile))}
        onClick={start}
      >
        Start
      </Button>
      {(Object.keys(tours) as StepKey[]).map((key) => (
        <Tour
          key={key}
          open={open === key}
          type="primary"
          placement="rightTop"
          disabledInteraction
          onClose={closeTour}
          onFinish={closeTour}
          steps={[
            {
              title: tours[key].title,
              description: tours[key].description,
              target: () => document.getElementById(tours[key].target) as HTMLElement,
              nextButtonProps: { children: 'Got it' },
            },
          ]}
        />
      ))}
    </Flex>
  );
}

export function HomePage() {
  const guideUsed = accountInfoStore((s) => s.guideUsed);
  if (!guideUsed) return <FirstRunGuide />;
  return (
    <Flex className="home" vertical align="center" style={{ height: '100%', padding: '100px 24px' }}>
      <Typography.Title level={1}>Tovemark</Typography.Title>
      <div style={panel}>
        <Section title="Start">
          <ListRow
            className="home__import"
            style={{ cursor: 'pointer' }}
            icon={<PlusOutlined />}
            title="Import database from notion"
            onClick={openImport}
          />
        </Section>
      </div>
    </Flex>
  );
}
