// The foot of the side bar: the running version, or the offered update with its popover.
import { Badge, Button, Flex, Popover, Progress, Typography } from 'antd';
import { DownloadOutlined, LoadingOutlined } from '@ant-design/icons';
import { installUpdate } from './updater';
import {
  DownloadStatus,
  PAGE_VERSION,
  updaterStore,
  useVisibleUpdate,
  type DownloadState,
} from './updaterStore';

function TriggerIcon({ download }: { download: DownloadState | undefined }) {
  if (download?.status === DownloadStatus.WILL_DOWNLOAD)
    return <LoadingOutlined spin style={{ fontSize: 16 }} />;
  if (download?.status === DownloadStatus.DOWNLOADING) {
    return (
      <Progress
        className="update-progress"
        type="circle"
        size={16}
        percent={download.progress ?? 0}
        showInfo={false}
      />
    );
  }
  return <DownloadOutlined style={{ fontSize: 16 }} />;
}

export function UpdatePopover() {
  const update = useVisibleUpdate();
  const download = updaterStore((s) => s.downloadState);
  if (!update) {
    return (
      <Typography.Text
        type="secondary"
        className="update-version"
        style={{ display: 'block', fontSize: 12, textAlign: 'center', opacity: 0.5 }}
      >
        V{PAGE_VERSION}
      </Typography.Text>
    );
  }
  const busy = !!download;
  const content = (
    <div className="update-popover" style={{ width: 300 }}>
      <Typography.Title level={4} style={{ marginTop: 8 }}>
        V{update.version}
      </Typography.Title>
      <Typography.Paragraph style={{ maxHeight: 300, overflow: 'auto' }}>
        {update.releaseNotes.map((line, index) => (
          <span key={index} style={{ display: 'block', minHeight: '1em' }}>
            {line}
          </span>
        ))}
      </Typography.Paragraph>
      <Flex justify="flex-end" gap={8}>
        <Button
          type="text"
          disabled={busy}
          onClick={() => updaterStore.getState().skipVersion(update.version)}
        >
          Skip this version
        </Button>
        <Button type="primary" disabled={busy} onClick={() => void installUpdate()}>
          Install
        </Button>
      </Flex>
    </div>
  );
  return (
    <Popover content={content} placement="top" arrow={{ pointAtCenter: true }} align={{ offset: [12, -12] }}>
      <Flex
        className="update-trigger"
        align="center"
        justify="center"
        gap={12}
        style={{ padding: '4px 20px', cursor: 'pointer' }}
      >
        <TriggerIcon download={download} />
        <Badge dot color="green" offset={[6, 0]}>
          <span>{update.version}</span>
        </Badge>
      </Flex>
    </Popover>
  );
}
