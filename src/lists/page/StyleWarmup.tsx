// The UI library builds a component's styles when the first one of its kind draws, inserts them
// (which makes the web view restyle the whole document) and drops them from its cache when the
// last one unmounts. The item detail, the list menu and the view-settings dialog would pay that
// in the frame of the click that opens them. This keeps one hidden copy of each of their
// components mounted, built one kind at a time while the page is idle, under the theme in force.
import { memo, useContext, useEffect, useState, type ReactNode } from 'react';
import {
  Checkbox,
  Col,
  ConfigProvider,
  DatePicker,
  Drawer,
  Flex,
  Form,
  Input,
  InputNumber,
  Modal,
  Popconfirm,
  Popover,
  Row,
  Segmented,
  Select,
  Switch,
  Tag,
  Tooltip,
  Typography,
} from 'antd';
import useCSSVarCls from 'antd/es/config-provider/hooks/useCSSVarCls';
import useDatePickerStyle from 'antd/es/date-picker/style';
import useInputStyle from 'antd/es/input/style';
import useInputNumberStyle from 'antd/es/input-number/style';
import useSelectStyle from 'antd/es/select/style';
import { appStateStore } from '../../foundation/appStateStore';
import { themeStore } from '../../foundation/stores/themeStore';
import { setStylesBuilt } from '../../ui/stylesBuilt';
import { whenIdle } from '../../ui/whenIdle';

type UseStyle = (prefixCls: string, rootCls?: string) => unknown;

/**
 * Only the styles of a component, built as the component builds them: a large component's
 * styles take one idle turn, its first drawing the next.
 */
export function StylesOf({ prefix, useStyle }: { prefix: string; useStyle: UseStyle }) {
  const prefixCls = useContext(ConfigProvider.ConfigContext).getPrefixCls(prefix);
  useStyle(prefixCls, useCSSVarCls(prefixCls));
  return null;
}

/** One kind (or a few small ones) each: each is built in an idle turn of its own. */
const kinds: (() => ReactNode)[] = [
  () => <Row />,
  () => <Col />,
  () => (
    <Form layout="vertical" component="div">
      <Form.Item label=" " />
    </Form>
  ),
  () => <StylesOf prefix="input" useStyle={useInputStyle} />,
  () => (
    <>
      <Input />
      <Input.TextArea />
    </>
  ),
  () => <StylesOf prefix="select" useStyle={useSelectStyle} />,
  () => <Select />,
  () => <StylesOf prefix="input-number" useStyle={useInputNumberStyle} />,
  () => <InputNumber />,
  () => <StylesOf prefix="picker" useStyle={useDatePickerStyle} />,
  () => <DatePicker />,
  () => (
    <Flex>
      <Tag />
      <Typography.Text />
    </Flex>
  ),
  () => (
    <>
      <Checkbox />
      <Switch />
    </>
  ),
  () => (
    <>
      <Popconfirm title=" ">
        <span />
      </Popconfirm>
      <Popover>
        <span />
      </Popover>
      <Tooltip>
        <span />
      </Tooltip>
    </>
  ),
  () => (
    <>
      <Segmented options={[]} />
      <Modal open={false} />
      <Drawer open={false} />
    </>
  ),
];

/** A kind drawn once: the copies do not draw again as the next kinds come. */
const Kind = memo(function Kind({ index }: { index: number }) {
  return <div>{kinds[index]()}</div>;
});

type Idle = typeof whenIdle;

/** The hidden copies; `idle` schedules each next kind (replaced in tests). */
export const StyleWarmup = memo(function StyleWarmup({ idle = whenIdle }: { idle?: Idle }) {
  const dark = themeStore((s) => s.theme !== 'light');
  const primaryColor = appStateStore((s) => s.primaryColor);
  // Another theme builds every kind again: they are taken down and come back one by one, so a
  // change of theme never builds them all in one turn.
  const theme = `${dark}|${primaryColor}`;
  const [built, setBuilt] = useState({ theme, count: 0 });
  const count = built.theme === theme ? built.count : 0;
  useEffect(() => {
    if (count >= kinds.length) return;
    return idle(() => setBuilt({ theme, count: count + 1 }));
  }, [theme, count, idle]);
  useEffect(() => setStylesBuilt(count >= kinds.length), [count]);
  // Taken down, the copies take their styles with them.
  useEffect(() => () => setStylesBuilt(false), []);
  return (
    <div className="style-warmup" hidden aria-hidden>
      {kinds.slice(0, count).map((_, i) => (
        <Kind key={i} index={i} />
      ))}
    </div>
  );
});
