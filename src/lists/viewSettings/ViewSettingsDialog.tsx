// The view-settings dialog of one list: edits a working copy of the list's configuration and
// writes it back as a whole on "Apply".
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { createGlobalStyle } from 'styled-components';
import { appStateStore } from '../../foundation/appStateStore';
import type { BlockConfig } from '../../notion/blockTypes';
import { databaseTitle } from '../../notion/recordFields';
import { jsonEqual } from '../../notion/jsonEqual';
import { notionStore } from '../../notion/notionStore';
import { ScrollShadowModal } from '../../ui/ScrollShadowModal';
import { AfterFirstPaint } from '../../ui/usePaintedOnce';
import { useStylesBuilt } from '../../ui/stylesBuilt';
import { whenIdle } from '../../ui/whenIdle';
import { connectedBlockStore } from '../connectedBlockStore';
import { FORM_SECTIONS, ViewSettingsForm } from './ViewSettingsForm';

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
  const set = useCallback((next: BlockConfig) => setWorking({ blockId, config: next }), [blockId]);
  return [config, set] as const;
}

// Opening the dialog draws the form again only when what it shows changed.
const Form = memo(ViewSettingsForm);

const AHEAD_CLASS = 'view-settings-ahead';

// The library undisplays a dialog drawn before it opens; this keeps it laid out, but unseen and
// out of reach (nothing hidden takes the pointer or the focus), so opening it only paints it.
const AheadStyle = createGlobalStyle`
  .${AHEAD_CLASS} .ant-modal-wrap,
  .${AHEAD_CLASS} .ant-modal {
    display: block !important;
  }
  .${AHEAD_CLASS},
  .${AHEAD_CLASS} * {
    visibility: hidden !important;
  }
`;

/**
 * The dialog is drawn hidden in an idle turn while a list shows, and again after each close
 * (closing destroys its content): the click that opens it then only shows it. Another list
 * draws it again with that list's values in the drawing that shows the list, so it never holds
 * another list's values. Answers whether it is drawn, whether that drawing is still unseen, how
 * many sections of the form are drawn, and what ends a close.
 */
function useDrawnAhead(open: boolean) {
  const [ahead, setAhead] = useState(false);
  useEffect(() => {
    if (ahead || open) return;
    return whenIdle(() => setAhead(true));
  }, [ahead, open]);
  // The library shows an opened dialog in the drawing after the one that opens it, from an
  // effect; this effect comes in the same drawing, so the dialog is never undisplayed between.
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (open) setShown(true);
  }, [open]);
  const unseen = ahead && !shown;
  // The unseen form comes a section per idle turn, once the hidden copies have built the styles
  // of its fields; an opened one is drawn whole until it is gone.
  const stylesBuilt = useStylesBuilt();
  const [sections, setSections] = useState(0);
  useEffect(() => {
    if (!unseen || !stylesBuilt || sections >= FORM_SECTIONS) return;
    return whenIdle(() => setSections(sections + 1));
  }, [unseen, stylesBuilt, sections]);
  const closed = useCallback(() => {
    setAhead(false);
    setShown(false);
    setSections(0);
  }, []);
  return { ahead, unseen, sections: open || shown ? FORM_SECTIONS : sections, closed };
}

export function ViewSettingsDialog({ blockId }: { blockId: string }) {
  const block = connectedBlockStore((s) => s.blockMap[blockId]);
  const stored = block?.config ?? noConfig;
  const workspaceId = block?.workspaceId;
  const databaseInfo = notionStore((s) => s.databaseInfoMap[blockId]);
  const open = appStateStore((s) => s.editingConnectedBlockConfig === true);
  const [working, setWorking] = useWorkingCopy(blockId, stored, open);
  const { ahead, unseen, sections, closed } = useDrawnAhead(open);
  const title = databaseTitle(databaseInfo);
  const close = () => appStateStore.getState().set({ editingConnectedBlockConfig: false });
  // The dialog paints first, its form in the next frame; the shadows are measured again then.
  const [formShown, setFormShown] = useState(0);
  const onFormShown = useCallback(() => setFormShown((n) => n + 1), []);
  return (
    <>
      <AheadStyle />
      <ScrollShadowModal
        className="view-settings-dialog"
        open={open}
        width={800}
        destroyOnClose
        forceRender={ahead}
        rootClassName={unseen ? AHEAD_CLASS : undefined}
        afterClose={closed}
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
            <Form
              blockId={blockId}
              workspaceId={workspaceId}
              title={title ?? ''}
              data={working}
              databaseInfo={databaseInfo}
              onChange={setWorking}
              sections={sections}
            />
          ) : null}
        </AfterFirstPaint>
      </ScrollShadowModal>
    </>
  );
}
