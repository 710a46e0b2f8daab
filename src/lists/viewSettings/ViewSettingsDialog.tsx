// The view-settings dialog of one list: edits a working copy of the list's configuration and
// writes it back as a whole on "Apply".
import { useCallback, useEffect, useRef, useState } from 'react';
import { appStateStore } from '../../foundation/appStateStore';
import type { BlockConfig } from '../../notion/blockTypes';
import { databaseTitle } from '../../notion/recordFields';
import { jsonEqual } from '../../notion/jsonEqual';
import { notionStore } from '../../notion/notionStore';
import { ScrollShadowModal } from '../../ui/ScrollShadowModal';
import { AfterFirstPaint } from '../../ui/usePaintedOnce';
import { connectedBlockStore } from '../connectedBlockStore';
import { ViewSettingsForm } from './ViewSettingsForm';

const noConfig: BlockConfig = {};

/**
 * The working copy follows the stored configuration whenever that changes, but not while the
 * dialog is open: fresh data from a refresh never throws away edits not yet applied. A change
 * that arrived meanwhile is taken once the dialog closes; closing keeps the edits otherwise.
 */
export function useWorkingCopy(blockId: string, stored: BlockConfig, open: boolean) {
  const [working, setWorking] = useState<{ blockId: string; config: BlockConfig }>({
    blockId,
    config: stored,
  });
  const seen = useRef({ blockId, stored });
  useEffect(() => {
    if (seen.current.blockId !== blockId) {
      seen.current = { blockId, stored };
      setWorking({ blockId, config: stored });
      return;
    }
    if (open || seen.current.stored === stored) return;
    seen.current = { blockId, stored };
    setWorking((current) => (jsonEqual(current.config, stored) ? current : { blockId, config: stored }));
  }, [blockId, stored, open]);
  const config = working.blockId === blockId ? working.config : stored;
  return [config, (next: BlockConfig) => setWorking({ blockId, config: next })] as const;
}

export function ViewSettingsDialog({ blockId }: { blockId: string }) {
  const block = connectedBlockStore((s) => s.blockMap[blockId]);
  const stored = block?.config ?? noConfig;
  const workspaceId = block?.workspaceId;
  const databaseInfo = notionStore((s) => s.databaseInfoMap[blockId]);
  const open = appStateStore((s) => s.editingConnectedBlockConfig === true);
  const [working, setWorking] = useWorkingCopy(blockId, stored, open);
  const title = databaseTitle(databaseInfo);
  const close = () => appStateStore.getState().set({ editingConnectedBlockConfig: false });
  // The dialog paints first, its form in the next frame; the shadows are measured again then.
  const [formShown, setFormShown] = useState(0);
  const onFormShown = useCallback(() => setFormShown((n) => n + 1), []);
  return (
    <ScrollShadowModal
      className="view-settings-dialog"
      open={open}
      width={800}
      destroyOnClose
      updateScrollDeps={[formShown]}
      title={title !== undefined ? `Settings for ${title}` : undefined}
      okText="Apply"
      cancelText="Cancel"
      okButtonProps={{ disabled: jsonEqual(working, stored) }}
      onOk={() => {
        void connectedBlockStore
          .getState()
          .updateBlock(blockId, { config: working })
          .catch(() => undefined);
        close();
      }}
      onCancel={close}
    >
      <AfterFirstPaint onShown={onFormShown}>
        {workspaceId ? (
          <ViewSettingsForm
            blockId={blockId}
            workspaceId={workspaceId}
            title={title ?? ''}
            data={working}
            databaseInfo={databaseInfo}
            onChange={setWorking}
          />
        ) : null}
      </AfterFirstPaint>
    </ScrollShadowModal>
  );
}
