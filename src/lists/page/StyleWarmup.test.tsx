// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { DatePicker, Form, Input, InputNumber, Popconfirm, Select, Switch } from 'antd';
import { CloseOutlined } from '@ant-design/icons';
import { appStateStore } from '../../foundation/appStateStore';
import { themeStore } from '../../foundation/stores/themeStore';
import { installMatchMedia } from '../../../tests/support/domShims';
import { AppShell } from '../../ui/AppShell';
import useDatePickerStyle from 'antd/es/date-picker/style';
import useInputStyle from 'antd/es/input/style';
import useInputNumberStyle from 'antd/es/input-number/style';
import useSelectStyle from 'antd/es/select/style';
import { useStylesBuilt } from '../../ui/stylesBuilt';
import { StyleWarmup, StylesOf } from './StyleWarmup';

installMatchMedia();

/** Idle turns run one at a time by the test. */
function idleTurns() {
  const waiting = new Set<() => void>();
  return {
    idle: (fn: () => void) => {
      waiting.add(fn);
      return () => waiting.delete(fn);
    },
    pending: () => waiting.size,
    run() {
      const [first] = waiting;
      if (!first) return false;
      waiting.delete(first);
      act(first);
      return true;
    },
  };
}

const uiStyles = () => document.head.querySelectorAll('style[data-css-hash]').length;
const copies = () => document.querySelector('.style-warmup')!.childElementCount;

describe('the hidden copies that build the UI library styles of the detail and dialogs', () => {
  it('builds one kind per idle turn; what the detail then draws inserts no style', () => {
    const turns = idleTurns();
    // Every page draws icons (the row, the title bar) before any of these.
    const page = render(
      <AppShell>
        <CloseOutlined />
        <StyleWarmup idle={turns.idle} />
      </AppShell>,
    );
    expect(copies()).toBe(0);
    let built = 0;
    let styles = uiStyles();
    while (turns.run()) {
      built++;
      expect(copies()).toBe(built);
      expect(turns.pending()).toBeLessThanOrEqual(1);
      expect(uiStyles()).toBeGreaterThanOrEqual(styles);
      styles = uiStyles();
    }
    expect(built).toBeGreaterThan(5);

    page.rerender(
      <AppShell>
        <CloseOutlined />
        <StyleWarmup idle={turns.idle} />
        <Form layout="vertical" component="div">
          <Form.Item label="Title">
            <Input.TextArea autoSize />
          </Form.Item>
          <Form.Item label="Aisle">
            <Select options={[{ value: 'a', label: 'Produce' }]} />
          </Form.Item>
          <InputNumber />
          <DatePicker />
          <Switch />
        </Form>
        <Popconfirm title="Are you sure to delete this page?">
          <button>Delete</button>
        </Popconfirm>
      </AppShell>,
    );
    expect(uiStyles()).toBe(styles);
    page.unmount();
  });

  it('another theme takes the copies down and builds them again one kind per turn', () => {
    const turns = idleTurns();
    render(
      <AppShell>
        <StyleWarmup idle={turns.idle} />
      </AppShell>,
    );
    while (turns.run());
    const all = copies();
    for (const change of [
      () => appStateStore.getState().set({ primaryColor: 'rgb(212, 76, 71)' }),
      () => themeStore.getState().setScheme('dark'),
    ]) {
      act(change);
      expect(copies()).toBe(0);
      turns.run();
      expect(copies()).toBe(1);
      while (turns.run());
      expect(copies()).toBe(all);
    }
  });

  it.each([
    ['input', useInputStyle, <Input key="c" />],
    ['select', useSelectStyle, <Select key="c" />],
    ['input-number', useInputNumberStyle, <InputNumber key="c" />],
    ['picker', useDatePickerStyle, <DatePicker key="c" />],
  ])('the styles built alone for "%s" are those its component then uses', (prefix, useStyle, component) => {
    const page = render(
      <AppShell>
        <CloseOutlined />
      </AppShell>,
    );
    const before = uiStyles();
    const only = [<CloseOutlined key="i" />, <StylesOf key="s" prefix={prefix} useStyle={useStyle} />];
    page.rerender(<AppShell>{only}</AppShell>);
    const built = uiStyles();
    expect(built).toBeGreaterThan(before);
    page.rerender(<AppShell>{[...only, component]}</AppShell>);
    expect(uiStyles()).toBe(built);
    page.unmount();
  });

  it('tells the drawings ahead once every kind is built under the theme in force, and not before', () => {
    // The copies drawn by the tests before are taken down first.
    cleanup();
    const turns = idleTurns();
    const Built = () => <i data-built={String(useStylesBuilt())} />;
    const built = () => document.querySelector('[data-built]')!.getAttribute('data-built');
    const page = render(
      <AppShell>
        <Built />
        <StyleWarmup idle={turns.idle} />
      </AppShell>,
    );
    const untilAll = () => {
      for (;;) {
        expect(built()).toBe('false');
        turns.run();
        if (!turns.pending()) break;
      }
      expect(built()).toBe('true');
    };
    untilAll();
    // Another theme builds them again; taken down, they build nothing.
    act(() => themeStore.getState().setScheme(themeStore.getState().theme === 'light' ? 'dark' : 'light'));
    untilAll();
    page.rerender(
      <AppShell>
        <Built />
      </AppShell>,
    );
    expect(built()).toBe('false');
    page.unmount();
  });
});
