// The connected list page: the list's rows under their group headings, the "Done" group,
// the quick-add bar, the item detail and the moment check.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { useLocation, useParams } from 'react-router-dom';
import { Button, Card, Dropdown, Tooltip, Typography } from 'antd';
import { CloseOutlined, SwapOutlined } from '@ant-design/icons';
import { Controller, easings } from '@react-spring/web';
import styled from 'styled-components';
import { appStateStore } from '../foundation/appStateStore';
import { appWindow } from '../foundation/shell';
import { layoutStore } from '../foundation/stores/layoutStore';
import { networkStore } from '../foundation/stores/networkStore';
import { themeStore } from '../foundation/stores/themeStore';
import { PlaceholderRow } from '../account/PlaceholderRow';
import { NavTree } from '../nav/NavTree';
import { databaseTitle, resolveRenderAsLink } from '../notion/helpers';
import { notionStore } from '../notion/notionStore';
import { peopleStore } from '../notion/peopleStore';
import type { NotionPage, NotionProperty, RelationOption } from '../notion/types';
import { useRelationOptions } from '../notion/useRelationOptions';
import { notionPalette } from '../notion/vocabulary';
import { recentRemoteIds } from '../sync/localStores';
import { appMessage } from '../ui/AppShell';
import { useInvertColor } from '../ui/chrome/hooks';
import { CachedAvatar } from '../ui/CachedImage';
import { ScrollArea, useScrollPosition } from '../ui/ScrollArea';
import { PageHeader } from '../ui/sidebar/PageHeader';
import { TitleBarButton } from '../ui/sidebar/TitleBarButton';
import { darkSurfaceColor, defaultPrimaryColor, isMac, lightSurfaceColor } from '../ui/theme';
import { BlockMenu } from './BlockMenu';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import { resolveCheckable } from '../lists/doneState';
import { FadeInTitle } from '../lists/FadeInTitle';
import { groupHeadingParts } from '../lists/groupHeading';
import { ItemDetail } from './ItemDetail';
import { ItemRow, type ItemRowProps } from '../lists/ItemRow';
import {
  type DrawCost,
  ENTER_BUDGET_MS,
  ROW_PITCH,
  anchorRow,
  drawnBand,
  estimatedHeights,
  inBand,
  measuredDrawCost,
  momentCounter,
  mountBudget,
  rowKey,
  rowKind,
  rowPositions,
  rowsToMount,
} from '../lists/listPageModel';
import { QuickAddBar } from './QuickAddBar';
import { ViewSettingsDialog } from '../lists/viewSettings/ViewSettingsDialog';
import { refreshDatabase } from '../lists/refreshDatabase';
import { scrollStore } from '../lists/scrollStore';
import type { ChecklistRow, GroupHeadingRow } from '../lists/types';
import { useCheckToggle } from '../lists/useCheckToggle';
import { useChecklistByFrame } from '../lists/useChecklist';
import { useRowHeights } from '../lists/useRowHeights';

/** History entry key → the list page's last scroll position there; lives as long as the page. */
export const scrollMemory = new Map<string, number>();

const noop = () => undefined;

function useHeadingColor(): string {
  const invert = useInvertColor();
  const primaryColor = appStateStore((s) => s.primaryColor);
  return invert ? '#fff' : primaryColor;
}

// ---- heading row ------------------------------------------------------------------------------

const TitleBox = styled.div`
  position: relative;
  z-index: 1;
  margin: 0;
  padding-top: 24px;
  height: 70px;
  .connected-detail-title__btn.ant-btn {
    max-width: calc(100% + 16px);
    padding: 0 8px;
    margin: 0 -8px;
    height: auto;
    &,
    &:hover,
    &:focus,
    &:active {
      background: transparent !important;
    }
  }
  .connected-detail-title__btn h3 {
    max-width: 100%;
    overflow: hidden;
    white-space: nowrap;
    text-overflow: ellipsis;
  }
  .connected-detail-title__icon {
    margin-top: 4px;
    font-size: 18px;
    margin-left: 8px;
    opacity: 0;
    transform: scale(0);
    transition: all 0.2s ease-out;
  }
  .connected-detail-title__btn:hover .connected-detail-title__icon,
  .connected-detail-title__icon.active {
    opacity: 1;
    transform: scale(1);
  }
`;

export const ListTitleDropdown = memo(function ListTitleDropdown({
  blockId,
  title,
  extra,
}: {
  blockId: string;
  title: ReactNode;
  extra?: string;
}) {
  const color = useHeadingColor();
  const momentOn = appStateStore((s) => s.momentCheckMap[blockId]?.enabled === true);
  const [open, setOpen] = useState(false);
  const holder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (momentOn) setOpen(false);
  }, [momentOn]);
  const request = (next: boolean) => {
    if (appStateStore.getState().momentCheckMap[blockId]?.enabled) return;
    const layout = layoutStore.getState();
    if (next && layout.detailOpened && layout.floatDetail) layout.set({ detailOpened: false });
    setOpen(next);
  };
  return (
    <TitleBox ref={holder} className="connected-detail-title">
      <Dropdown
        trigger={['click']}
        placement="bottomLeft"
        open={open}
        onOpenChange={request}
        getPopupContainer={() => holder.current ?? document.body}
        overlayStyle={{ minWidth: 240 }}
        dropdownRender={() => (
          <Card styles={{ body: { padding: 8 } }} onClick={() => setOpen(false)}>
            <NavTree />
          </Card>
        )}
      >
        <Button type="text" size="large" className="connected-detail-title__btn">
          <Typography.Title
            level={3}
            style={{ display: 'flex', alignItems: 'center', color, margin: 0, fontWeight: 'normal' }}
          >
            <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{title}</span>
            {extra !== undefined ? (
              <span style={{ color, opacity: 0.8, margin: '0 8px' }}>({extra})</span>
            ) : null}
            {momentOn ? null : (
              <SwapOutlined className={`connected-detail-title__icon${open ? ' active' : ''}`} />
            )}
          </Typography.Title>
        </Button>
      </Dropdown>
    </TitleBox>
  );
});

// ---- group heading ----------------------------------------------------------------------------

export const GroupSubtitle = memo(function GroupSubtitle({
  row,
  extra,
  scheme,
  relationNames,
}: {
  row: Pick<GroupHeadingRow, 'text' | 'values' | 'entry'>;
  extra?: string;
  scheme?: NotionProperty;
  relationNames?: Record<string, RelationOption>;
}) {
  const color = useHeadingColor();
  const userMap = peopleStore((s) => s.userMap);
  const parts = useMemo(
    () => groupHeadingParts(row, scheme, userMap, relationNames),
    [row, scheme, userMap, relationNames],
  );
  return (
    <div className="group-subtitle" style={{ padding: '20px 0 8px' }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <TitleBarButton isActive style={{ color, opacity: 1 }}>
          <span style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
            {parts.map((part) =>
              part.userId ? (
                <span key={part.key} style={{ display: 'flex', alignItems: 'center', gap: 4 }}>
                  <CachedAvatar
                    size={20}
                    src={part.avatarUrl}
                    cacheName={`people-${part.userId}`}
                    style={{ width: 20, height: 20 }}
                  >
                    {Array.from(part.text)[0]?.toUpperCase()}
                  </CachedAvatar>
                  {part.text}
                </span>
              ) : (
                <span key={part.key}>{part.text}</span>
              ),
            )}
            {extra !== undefined ? <span style={{ color }}>({extra})</span> : null}
          </span>
        </TitleBarButton>
      </div>
    </div>
  );
});

// ---- item rows --------------------------------------------------------------------------------

export interface LazyItemRowProps extends Omit<ItemRowProps, 'onClick' | 'onCheckChange'> {
  workspaceId?: string;
}

/** Runs `fn` once the next frame has been painted. */
function afterPaint(fn: () => void): void {
  requestAnimationFrame(() => setTimeout(fn, 0));
}

export const LazyItemRow = memo(function LazyItemRow({ workspaceId, checked, ...props }: LazyItemRowProps) {
  const itemId = props.data.id;
  // A tick shows in the frame of the click: the row draws the new state at once, and the write
  // with its store updates runs once that frame is painted. The row shows its list's state again
  // as soon as that changes, or when the item did not take the new state.
  const [ticked, setTicked] = useState<{ to: boolean; from: boolean }>();
  useEffect(() => setTicked(undefined), [checked]);
  const onError = useCallback((text: string) => {
    setTicked(undefined);
    void appMessage?.error(text);
  }, []);
  const write = useCheckToggle(workspaceId, props.blockId, itemId, onError);
  const onCheckChange = useCallback(
    (next: boolean) => {
      setTicked({ to: next, from: checked });
      afterPaint(() => {
        void write(next).then((taken) => {
          if (!taken) setTicked(undefined);
        });
      });
    },
    [checked, write],
  );
  const onClick = useCallback(() => {
    appStateStore.getState().set({ currentPageId: recentRemoteIds.get(itemId) ?? itemId });
    layoutStore.getState().set({ detailOpened: true });
  }, [itemId]);
  const shown = ticked && ticked.from === checked ? ticked.to : checked;
  return (
    <div className="lazy-item-row" style={{ minHeight: ROW_PITCH, paddingBottom: 2 }}>
      <ItemRow {...props} checked={shown} onClick={onClick} onCheckChange={onCheckChange} />
    </div>
  );
});

// ---- moment check -----------------------------------------------------------------------------

export function MomentCheckCounter({ blockId }: { blockId: string }) {
  const ids = notionStore((s) => s.databaseItemIdListMap[blockId]);
  const moment = appStateStore((s) => s.momentCheckMap[blockId]);
  const primaryColor = appStateStore((s) => s.primaryColor);
  const dark = themeStore((s) => s.theme === 'dark');
  const invert = useInvertColor();
  return (
    <div
      className="moment-check-counter"
      style={{
        display: 'flex',
        justifyContent: 'center',
        padding: '16px 24px',
        background: dark ? darkSurfaceColor : invert ? primaryColor : lightSurfaceColor,
      }}
    >
      <div style={{ textAlign: 'center', fontSize: 30, color: invert ? '#fff' : primaryColor }}>
        {momentCounter(moment, ids)}
      </div>
    </div>
  );
}

// ---- animated rows ----------------------------------------------------------------------------

const Rows = styled.div`
  position: relative;
  .js-animated {
    position: absolute;
    left: 24px;
    right: 24px;
    top: 0;
    margin: auto;
    overflow: hidden;
  }
  /* The heading's drop-down opens inside its row: while it shows, that row does not clip it. */
  .js-animated:has(> .connected-detail-title .ant-dropdown:not(.ant-dropdown-hidden)) {
    overflow: visible;
  }
  .row-pending {
    position: absolute;
    left: 24px;
    right: 24px;
    top: 0;
    margin: auto;
    pointer-events: none;
  }
  .row-pending--item::before {
    content: '';
    display: block;
    height: calc(100% - 2px);
    border-radius: 10px;
    background: #fff;
  }
  .theme--dark & .row-pending--item::before {
    background: #333;
  }
  &.hint-will-change .js-animated {
    will-change: transform, height, opacity;
  }
  a:hover {
    text-decoration: underline;
  }
`;

const springConfig = { duration: 300, easing: easings.linear };

interface AnimatedRowProps {
  rowKey: string;
  y: number;
  height: number;
  leaving: boolean;
  /** Read when the row is first drawn: it is new in the list and grows in from nothing. */
  enter: boolean;
  /** The list changed in this drawing: the row moves to its new place over time. */
  moving: boolean;
  zIndex: number;
  maxWidth: number;
  onLeft: (key: string) => void;
  observe: (key: string, element: Element | null) => () => void;
  children: ReactNode;
}

interface Place {
  y: number;
  height: number;
  opacity: number;
}

function setPlace(element: HTMLElement, { y, height, opacity }: Place): void {
  element.style.transform = `translateY(${y}px)`;
  element.style.height = `${height}px`;
  element.style.opacity = String(opacity);
}

const AnimatedRow = memo(
  function AnimatedRow({
    rowKey: key,
    y,
    height,
    leaving,
    enter,
    moving,
    zIndex,
    maxWidth,
    onLeft,
    observe,
    children,
  }: AnimatedRowProps) {
    const holder = useRef<HTMLDivElement>(null);
    // Where the row was put last; a row new in the list grows in from nothing.
    const place = useRef<Place>({ y, height: enter ? 0 : height, opacity: enter ? 0 : 1 });
    // The springs are made when the row first moves over time: most rows only take their places.
    const springs = useRef<Controller<Place>>();
    useLayoutEffect(() => observe(key, holder.current?.firstElementChild ?? null), [key, observe]);
    useLayoutEffect(() => {
      const element = holder.current;
      if (!element) return;
      const glide = (to: Partial<Place>) => {
        if (!springs.current) {
          setPlace(element, place.current);
          springs.current = new Controller<Place>({ ...place.current, config: springConfig });
        }
        return springs.current.start({
          ...to,
          onChange: ({ value }: { value: Place }) => {
            place.current = { ...value };
            setPlace(element, value);
          },
        });
      };
      if (leaving) {
        // The start settles also when there is nothing to animate (a row that left while it still
        // grew in from nothing), which ends no animation and so calls no rest handler: such a row
        // stayed in the list for good, unseen, above the rows of the list shown.
        void glide({ height: 0, opacity: 0 }).then(() => onLeft(key));
        return;
      }
      // A row drawn because it scrolled near, or that a measurement moved, takes its place at
      // once; one that a change of the list moves, or that is still moving, glides there.
      if (moving || enter || (springs.current && !springs.current.idle)) {
        glide({ y, height, opacity: 1 });
        return;
      }
      // The scroll position that holds the rows in place changes in this frame, so the row goes
      // to its place in this one too.
      springs.current?.set({ y, height, opacity: 1 });
      place.current = { y, height, opacity: 1 };
      setPlace(element, place.current);
      // `enter` and `moving` only say how to get to the new place.
      // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [key, y, height, leaving, onLeft]);
    useEffect(() => () => void springs.current?.stop(), []);
    return (
      <div ref={holder} className="js-animated" data-row-key={key} style={{ zIndex, maxWidth }}>
        {children}
      </div>
    );
  },
  // The content is drawn from `contentKey`'s inputs; see `sameContent`.
  (a, b) =>
    a.rowKey === b.rowKey &&
    a.y === b.y &&
    a.height === b.height &&
    a.leaving === b.leaving &&
    a.zIndex === b.zIndex &&
    a.maxWidth === b.maxWidth &&
    a.onLeft === b.onLeft &&
    a.observe === b.observe &&
    sameContent(a.children, b.children),
);

function sameContent(a: ReactNode, b: ReactNode): boolean {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object' || !('props' in a) || !('props' in b))
    return false;
  if (a.type !== b.type) return false;
  const pa = a.props as Record<string, unknown>;
  const pb = b.props as Record<string, unknown>;
  const keys = Object.keys(pa);
  return keys.length === Object.keys(pb).length && keys.every((k) => pa[k] === pb[k]);
}

interface RowEntry {
  key: string;
  row: ChecklistRow;
  leaving: boolean;
}

interface DrawnRow extends RowEntry {
  y: number;
  h: number;
  /** The index in the list. */
  i: number;
}

/**
 * The shown rows, with the rows that left the list kept in place until their exit has run, and
 * the keys of the shown rows. A row keeps its key and entry while it stays the same object.
 */
function useLeavingRows(rows: ChecklistRow[], keyOf: (row: ChecklistRow) => string) {
  const previous = useRef<{
    rows: ChecklistRow[];
    keyOf: (row: ChecklistRow) => string;
    keys: ReadonlySet<string>;
  }>();
  const leaving = useRef(new Map<string, { row: ChecklistRow; index: number }>());
  const [version, redraw] = useReducer((n: number) => n + 1, 0);
  if (previous.current?.rows !== rows || previous.current.keyOf !== keyOf) {
    const keys = new Set<string>();
    for (const row of rows) keys.add(keyOf(row));
    previous.current?.rows.forEach((row, index) => {
      const key = keyOf(row);
      if (!keys.has(key)) leaving.current.set(key, { row, index });
    });
    for (const key of [...leaving.current.keys()]) if (keys.has(key)) leaving.current.delete(key);
    previous.current = { rows, keyOf, keys };
  }
  const keys = previous.current.keys;
  const onLeft = useCallback((key: string) => {
    if (leaving.current.delete(key)) redraw();
  }, []);
  const made = useRef<{ keyOf: typeof keyOf; entries: WeakMap<ChecklistRow, RowEntry> }>();
  if (made.current?.keyOf !== keyOf) made.current = { keyOf, entries: new WeakMap() };
  const { entries } = made.current;
  const all = useMemo(() => {
    const list: RowEntry[] = rows.map((row) => {
      let entry = entries.get(row);
      if (!entry) {
        entry = { key: keyOf(row), row, leaving: false };
        entries.set(row, entry);
      }
      return entry;
    });
    if (leaving.current.size === 0) return list;
    const sorted = [...leaving.current.entries()].sort((a, b) => a[1].index - b[1].index);
    for (const [key, { row, index }] of sorted)
      list.splice(Math.min(index, list.length), 0, { key, row, leaving: true });
    return list;
    // `version` stands for the leaving rows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows, keyOf, entries, version]);
  return { all, keys, onLeft };
}

// ---- the page ---------------------------------------------------------------------------------

function sameOptions(a: RelationOption[] | undefined, b: RelationOption[] | undefined): boolean {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  return a.every((option, i) => option.id === b[i].id && option.name === b[i].name);
}

/**
 * Relation options by property id and item id, kept as the same object while their content
 * stays: every change of any item renews the options, and a new map would draw every row again.
 */
function useStableRelationMap(options: Record<string, RelationOption[] | undefined>) {
  const last = useRef<{
    options: Record<string, RelationOption[] | undefined>;
    map: Record<string, Record<string, RelationOption>>;
  }>();
  const previous = last.current;
  const keys = Object.keys(options);
  if (
    previous &&
    keys.length === Object.keys(previous.options).length &&
    keys.every((key) => sameOptions(options[key], previous.options[key]))
  ) {
    return previous.map;
  }
  const map: Record<string, Record<string, RelationOption>> = {};
  for (const key of keys)
    map[key] = Object.fromEntries((options[key] ?? []).map((option) => [option.id, option]));
  last.current = { options, map };
  return map;
}

// They read what they show from the stores: a drawing of the rows need not draw them again.
const ListSettings = memo(ViewSettingsDialog);
const ListQuickAdd = memo(QuickAddBar);

const NotFound = () => (
  <div style={{ height: '100%', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
    <Typography.Title level={1}>Not Found</Typography.Title>
  </div>
);

function useFocusRefresh(blockId: string, workspaceId: string | undefined, online: boolean) {
  useEffect(() => {
    const known = !!blockId && !!workspaceId;
    if (known) refreshDatabase(blockId).catch(noop);
    let ended = false;
    let off: (() => Promise<void>) | undefined;
    appWindow
      .onFocusChanged((focused) => {
        if (focused && known) refreshDatabase(blockId).catch(noop);
      })
      .then((unlisten) => {
        if (ended) void unlisten().catch(noop);
        else off = unlisten;
      })
      .catch(noop);
    return () => {
      ended = true;
      void off?.().catch(noop);
    };
  }, [blockId, workspaceId, online]);
}

export const ConnectedPage = memo(function ConnectedPage() {
  // When this drawing began: the drawing's cost is measured once its rows are in the page.
  const drawStart = useRef(0);
  drawStart.current = performance.now();
  const { blockId = '' } = useParams();
  const location = useLocation();
  const entryKey = useRef(location.key);
  entryKey.current = location.key;

  const block = connectedBlockStore((s) => s.blockMap[blockId]);
  const exists = !!block;
  const workspaceId = block?.workspaceId;
  const database = notionStore((s) => s.databaseInfoMap[blockId]);
  const online = networkStore((s) => s.online);
  const currentPageId = appStateStore((s) => s.currentPageId);
  const primaryColor = appStateStore((s) => s.primaryColor);
  const gradientColor = appStateStore((s) => s.gradientColor);
  const momentOn = appStateStore((s) => s.momentCheckMap[blockId]?.enabled === true);
  const maxContentWidth = layoutStore((s) => s.maxContentWidth);
  const scrolled = scrollStore((s) => s.scrollTop > 0);
  const invert = useInvertColor();
  // The shown rows follow the list one frame late: every change of a frame is drawn once.
  const { list: shown, scheme } = useChecklistByFrame(blockId);
  const relationOptions = useRelationOptions(blockId);

  const colorName = block?.config?.display?.theme?.color;
  const title = block?.config?.display?.title?.content || databaseTitle(database) || '';

  // Theme colour.
  useEffect(() => {
    const known = colorName && Object.prototype.hasOwnProperty.call(notionPalette, colorName);
    appStateStore.getState().set({
      primaryColor: known ? notionPalette[colorName as keyof typeof notionPalette] : defaultPrimaryColor,
      gradientColor: undefined,
    });
  }, [colorName]);

  // Users of the workspace.
  useEffect(() => {
    if (workspaceId) peopleStore.getState().syncUsers(workspaceId).catch(noop);
  }, [workspaceId]);

  // Refresh at mount, on the network's changes and on every focus.
  useFocusRefresh(blockId, workspaceId, online);

  // Last viewed list (only one that exists) and the scroll position of this history entry.
  const scrollRef = useRef<HTMLElement | null>(null);
  const restored = useRef(false);
  useEffect(() => {
    if (exists) connectedBlockStore.getState().setLastViewBLockId(blockId);
  }, [blockId, exists]);
  useEffect(() => {
    restored.current = false;
    const target = scrollMemory.get(entryKey.current) ?? 0;
    let frames = 0;
    let frame = requestAnimationFrame(function restore() {
      const element = scrollRef.current;
      if (element) element.scrollTop = target;
      // The rows are measured in the first frames; wait until the list is tall enough.
      if ((!element || Math.abs(element.scrollTop - target) > 1) && ++frames < 60) {
        frame = requestAnimationFrame(restore);
        return;
      }
      restored.current = true;
    });
    return () => {
      cancelAnimationFrame(frame);
      layoutStore.getState().set({ detailOpened: false });
      appStateStore.getState().set({ currentPageId: undefined });
    };
  }, [blockId]);

  // Scrolled flag.
  useEffect(() => {
    layoutStore.getState().set({ scrolled });
  }, [scrolled]);
  useEffect(() => () => layoutStore.getState().set({ scrolled: null }), []);

  // The scroll listener is renewed with the scroll element, which exists only while the list does.
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  // Where the viewport is, as last reported: read while drawing, so no layout is forced.
  const view = useRef({ top: 0, height: window.innerHeight });
  // Only the rows in a band around the viewport are drawn; it moves every half screen.
  const [band, setBand] = useState(() => drawnBand(0, window.innerHeight));
  const moveBand = useCallback(() => {
    const next = drawnBand(view.current.top, view.current.height);
    setBand((current) => (current.from === next.from && current.to === next.to ? current : next));
  }, []);
  const layoutRef = useRef<{ placed: DrawnRow[] }>();
  const anchor = useRef<{ key: string; y: number }>();
  const setAnchor = useCallback(() => {
    const layout = layoutRef.current;
    const i = layout ? anchorRow(layout.placed, view.current.top) : -1;
    anchor.current = layout && i >= 0 ? { key: layout.placed[i].key, y: layout.placed[i].y } : undefined;
  }, []);
  const [scrollElementRef] = useScrollPosition<HTMLDivElement>(
    ({ scrollTop, offsetHeight }) => {
      view.current = { top: scrollTop, height: offsetHeight || window.innerHeight };
      if (restored.current) scrollMemory.set(entryKey.current, scrollTop);
      scrollStore.getState().set({ scrollTop });
      setAnchor();
      moveBand();
    },
    [blockId, scrollElement],
  );
  const attachScroll = useCallback(
    (element: HTMLDivElement | null) => {
      scrollRef.current = element;
      (scrollElementRef as { current: HTMLDivElement | null }).current = element;
      setScrollElement(element);
    },
    [scrollElementRef],
  );
  // A taller window needs more rows.
  useEffect(() => {
    if (!scrollElement) return undefined;
    const sizes = new ResizeObserver(([entry]) => {
      const height = Math.round(entry.borderBoxSize?.[0]?.blockSize ?? scrollElement.offsetHeight);
      if (height > 0 && height !== view.current.height) {
        view.current = { ...view.current, height };
        moveBand();
      }
    });
    sizes.observe(scrollElement);
    return () => sizes.disconnect();
  }, [scrollElement, moveBand]);

  const { heights, observe } = useRowHeights();
  // Rows stay the same objects while their items do: their keys are made once.
  const keyOf = useMemo(() => {
    const keys = new WeakMap<ChecklistRow, string>();
    return (row: ChecklistRow) => {
      let key = keys.get(row);
      if (key === undefined) {
        key = rowKey(blockId, row);
        keys.set(row, key);
      }
      return key;
    };
  }, [blockId]);
  const { all, keys: listed, onLeft } = useLeavingRows(shown, keyOf);
  // What changes only with the list: each row's kind, index and leaving, the number of items.
  const rows = useMemo(() => {
    const kinds = all.map(({ row }) => rowKind(row));
    const leaving = all.map((entry) => entry.leaving);
    return {
      kinds,
      leaving,
      items: kinds.filter((kind) => kind === 'item').length,
      anyLeaving: leaving.includes(true),
    };
  }, [all]);
  const layout = useMemo(() => {
    const measured = all.map(({ key }) => heights.map.get(key));
    return rowPositions(rows.kinds, measured, rows.leaving, estimatedHeights(rows.kinds, measured));
  }, [all, rows, heights]);

  // The rows a change of the list moves glide to their places; the keys of the list drawn last
  // tell the rows new in the list, which grow in, from the rows drawn as they scroll near.
  const drawnList = useRef<RowEntry[]>();
  const mounted = useRef<ReadonlySet<string>>(new Set());
  const [, drawMore] = useReducer((n: number) => n + 1, 0);
  const moving = drawnList.current !== undefined && drawnList.current !== all;
  const known = useRef<ReadonlySet<string>>(new Set<string>());
  // Rows new in the list in the viewport that wait for a frame to grow in: till then they take
  // their place unseen, as a row that grows in starts.
  const entering = useRef(new Set<string>());
  const isNew = (key: string) => !known.current.has(key) || entering.current.has(key);

  const link = useMemo(() => resolveRenderAsLink(block, database), [block, database]);
  const hasStatus = useMemo(() => resolveCheckable(block, database).valid !== 'no', [block, database]);
  const displayConfig = block?.config?.item;
  const relationMap = useStableRelationMap(relationOptions);
  const groupRelationNames = scheme?.type === 'relation' ? relationMap[scheme.id] : undefined;

  const placed: DrawnRow[] = [];
  all.forEach(({ key, row, leaving }, i) => {
    const y = layout.ys[i];
    const h = layout.hs[i];
    if (inBand(band, y, h)) placed.push({ key, row, leaving, y, h, i });
  });
  // A frame draws only as many rows in full as fit its time budget at their measured cost (the
  // rows new in the list in view, which grow in, first and by a budget of their own); the others
  // of the band hold their places until the next frames draw them, nearest the viewport first.
  const drawCost = useRef<DrawCost>({ fixed: 0, perRow: 0 });
  const mounting = rowsToMount(
    placed,
    view.current,
    mounted.current,
    mountBudget(drawCost.current),
    isNew,
    mountBudget(drawCost.current, ENTER_BUDGET_MS),
  );

  // After each drawing: rows above the viewport's top edge that measured other than their
  // estimate must not move what the user sees, so the scroll position follows the row at that
  // edge (not when the list itself changed: then rows glide). The list drawn is known from now
  // on; rows leaving outside the band, or not drawn in full, need no exit.
  useLayoutEffect(() => {
    const element = scrollRef.current;
    const held = anchor.current;
    const at = held && !moving ? all.findIndex(({ key }) => key === held.key) : -1;
    const now = at >= 0 ? layout.ys[at] : undefined;
    if (element && held && now !== undefined && now !== held.y) {
      element.scrollTop += now - held.y;
      view.current = { ...view.current, top: element.scrollTop };
    }
    layoutRef.current = { placed };
    // A drawing that took in a change of the list does more than draw rows: its cost without
    // new rows is learnt apart. While a fetch goes on, most drawings are such.
    let drawn = 0;
    for (const key of mounting.keys) if (!mounted.current.has(key)) drawn++;
    drawCost.current = measuredDrawCost(
      drawCost.current,
      performance.now() - drawStart.current,
      drawn,
      drawnList.current !== all,
    );
    mounted.current = mounting.keys;
    setAnchor();
    for (const key of mounting.keys) entering.current.delete(key);
    if (drawnList.current !== all) {
      const { top, height } = view.current;
      for (const { key, leaving, y, h } of placed) {
        if (!leaving && !known.current.has(key) && !mounting.keys.has(key) && y + h > top && y < top + height)
          entering.current.add(key);
      }
      for (const key of entering.current) if (!listed.has(key)) entering.current.delete(key);
      known.current = listed;
      drawnList.current = all;
    }
    if (rows.anyLeaving) {
      all.forEach(({ key, leaving }, i) => {
        if (leaving && !(inBand(band, layout.ys[i], layout.hs[i]) && mounting.keys.has(key))) onLeft(key);
      });
    }
  });

  const pending = mounting.pending > 0;
  useEffect(() => {
    if (!pending) return undefined;
    const frame = requestAnimationFrame(drawMore);
    return () => cancelAnimationFrame(frame);
  });

  if (!block) return <NotFound />;

  const count = shown.length;

  const content = (row: ChecklistRow): ReactNode => {
    if ('type' in row && row.type === 'title')
      return <ListTitleDropdown blockId={blockId} title={title} extra={row.extra} />;
    if ('type' in row && row.type === 'subtitle') {
      return (
        <GroupSubtitle
          row={row}
          extra={momentOn ? undefined : row.extra}
          scheme={scheme}
          relationNames={groupRelationNames}
        />
      );
    }
    if ('type' in row && row.type === 'placeholder') return <PlaceholderRow />;
    const item = row as { id: string; data: NotionPage; done?: boolean };
    return (
      <LazyItemRow
        blockId={blockId}
        workspaceId={workspaceId}
        data={item.data}
        checked={item.done === true}
        active={item.data.id === currentPageId}
        isUrl={link.valid}
        urlKey={link.key}
        hasStatus={hasStatus}
        displayConfig={displayConfig}
        relationMap={relationMap}
      />
    );
  };

  return (
    <div
      className="connected-page"
      style={{
        position: 'relative',
        height: '100%',
        background: invert ? primaryColor : undefined,
        backgroundImage: invert && gradientColor ? gradientColor : undefined,
      }}
    >
      <ScrollArea scrollableNodeProps={{ ref: attachScroll, style: { overflowAnchor: 'none' } }}>
        <PageHeader
          backZIndex={count + 1}
          showBackground={scrolled}
          title={
            <div style={{ color: invert ? 'inherit' : primaryColor }}>
              <FadeInTitle>{title}</FadeInTitle>
            </div>
          }
          actions={
            momentOn ? (
              <Tooltip title="Exit moment check">
                <TitleBarButton
                  icon={<CloseOutlined />}
                  aria-label="Exit moment check"
                  onClick={() => appStateStore.getState().setMomentCheck(blockId, { enabled: false })}
                />
              </Tooltip>
            ) : (
              <BlockMenu blockId={blockId} />
            )
          }
        />
        <Rows
          className={`connected-detail__body${isMac ? ' hint-will-change' : ''}`}
          style={{ height: layout.total }}
          data-item-count={rows.items}
        >
          {placed.map(({ key, row, leaving, y, h, i }) =>
            mounting.keys.has(key) ? (
              <AnimatedRow
                key={key}
                rowKey={key}
                y={y}
                height={h}
                leaving={leaving}
                enter={isNew(key)}
                moving={moving}
                zIndex={count - i}
                maxWidth={maxContentWidth}
                onLeft={onLeft}
                observe={observe}
              >
                {content(row)}
              </AnimatedRow>
            ) : (
              <div
                key={key}
                className={`row-pending${rows.kinds[i] === 'item' && !isNew(key) ? ' row-pending--item' : ''}`}
                style={{
                  transform: `translateY(${y}px)`,
                  height: h,
                  zIndex: count - i,
                  maxWidth: maxContentWidth,
                }}
              />
            ),
          )}
        </Rows>
        <div className="connected-detail__spacer" style={{ height: 'calc(100vh - 180px)' }} />
      </ScrollArea>
      <div
        className="connected-detail__footer"
        style={{ position: 'absolute', bottom: 0, left: 0, right: 0 }}
      >
        {momentOn ? (
          <MomentCheckCounter blockId={blockId} />
        ) : (
          <ListQuickAdd blockId={blockId} workspaceId={workspaceId ?? ''} />
        )}
      </div>
      {currentPageId ? (
        <ItemDetail blockId={blockId} workspaceId={workspaceId ?? ''} pageId={currentPageId} />
      ) : null}
      <ListSettings blockId={blockId} />
    </div>
  );
});
