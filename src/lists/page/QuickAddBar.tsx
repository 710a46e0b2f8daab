// The one-line field at the bottom of a list: Enter adds an item with that title.
import { useEffect, useMemo, useRef, useState } from 'react';
import { PlusOutlined } from '@ant-design/icons';
import styled from 'styled-components';
import { appStateStore } from '../../foundation/appStateStore';
import { appWindow } from '../../foundation/shell';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { themeStore } from '../../foundation/stores/themeStore';
import { useAsyncCall } from '../../foundation/useAsyncCall';
import { resolveTitleProperty } from '../../notion/recordFields';
import { notionStore } from '../../notion/notionStore';
import type { DefaultValuePair, PropertyValueRecord } from '../../notion/types';
import { useInvertColor } from '../useInvertColor';
import { ListRow } from '../../ui/ListRow';
import { darkSurfaceColor, lightSurfaceColor } from '../../ui/theme';
import { connectedBlockStore } from '../connectedBlockStore';
import { enterAdds } from '../listPageModel';

const Bar = styled.div`
  position: relative;
  overflow: hidden;
  padding: 16px 24px;
  .connected-block-input__bg {
    position: absolute;
    bottom: 0;
    left: 0;
    width: 100%;
    height: 100vh;
    z-index: 0;
  }
  .connected-block-input__body {
    position: relative;
    margin: 0 auto;
  }
  .quick-add__icon {
    font-size: 24px;
    transition: color 0.2s ease-out;
  }
  input {
    font-size: 16px;
    background: transparent;
    border: none;
    width: 100%;
    color: inherit;
    outline: none;
    transition: color 0.2s ease-out;
  }
  input:focus {
    color: rgba(0, 0, 0, 0.9);
  }
  .theme--dark & input:focus {
    color: rgba(255, 255, 255, 0.9);
  }
  input::placeholder {
    color: inherit;
    opacity: 1;
  }
  input:focus::placeholder {
    opacity: 0.5;
  }
`;

export function QuickAddBar({ blockId, workspaceId }: { blockId: string; workspaceId: string }) {
  const properties = notionStore((s) => s.databaseInfoMap[blockId]?.properties);
  const titleProperty = useMemo(() => resolveTitleProperty(properties), [properties]);
  const primaryColor = appStateStore((s) => s.primaryColor);
  const gradientColor = appStateStore((s) => s.gradientColor);
  const dark = themeStore((s) => s.theme === 'dark');
  const maxContentWidth = layoutStore((s) => s.maxContentWidth);
  const invert = useInvertColor();
  const [text, setText] = useState('');
  const [focused, setFocused] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const { run } = useAsyncCall(
    (properties: Record<string, PropertyValueRecord>, defaults: DefaultValuePair[] | undefined) =>
      notionStore.getState().createDatabaseItem(blockId, workspaceId, properties, defaults),
  );

  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, [blockId]);
  useEffect(() => {
    let ended = false;
    let off: (() => Promise<void>) | undefined;
    appWindow
      .onFocusChanged((gained) => {
        if (gained) input.current?.focus();
      })
      .then((unlisten) => {
        if (ended) void unlisten().catch(() => undefined);
        else off = unlisten;
      })
      .catch(() => undefined);
    return () => {
      ended = true;
      void off?.().catch(() => undefined);
    };
  }, [blockId]);

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    const native = event.nativeEvent;
    if (!enterAdds({ code: event.code, isComposing: native.isComposing, keyCode: native.keyCode })) return;
    const title = event.currentTarget.value.trim();
    if (!title || !titleProperty.valid) return;
    setText('');
    const defaults = connectedBlockStore.getState().blockMap[blockId]?.config?.defaultValues;
    void run(
      { [titleProperty.key]: { id: titleProperty.id, type: 'title', title: [{ text: { content: title } }] } },
      defaults as DefaultValuePair[] | undefined,
    );
  };

  return (
    <Bar className="connected-block-input">
      <div
        className="connected-block-input__bg"
        style={{
          background: dark ? darkSurfaceColor : invert ? primaryColor : lightSurfaceColor,
          backgroundImage: !dark && invert && gradientColor ? gradientColor : undefined,
        }}
      />
      <div className="connected-block-input__body" style={{ maxWidth: maxContentWidth }}>
        <ListRow
          style={{ position: 'relative', zIndex: 1, color: focused ? undefined : primaryColor }}
          icon={<PlusOutlined className="quick-add__icon" />}
          title={
            <input
              ref={input}
              placeholder="Add data"
              aria-label="Add data"
              value={text}
              onChange={(event) => setText(event.target.value)}
              onKeyDown={onKeyDown}
              onFocus={() => setFocused(true)}
              onBlur={() => setFocused(false)}
            />
          }
          onClick={() => input.current?.focus()}
        />
      </div>
    </Bar>
  );
}
