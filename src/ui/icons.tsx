// The page's own icons, drawn on a 1024 × 1024 view box in the current colour.
import Icon from '@ant-design/icons';
import type { CSSProperties } from 'react';

interface OwnIconProps {
  style?: CSSProperties;
  className?: string;
  onClick?: React.MouseEventHandler<HTMLSpanElement>;
}

const svg = (paths: JSX.Element) =>
  function Svg() {
    return (
      <svg
        viewBox="0 0 1024 1024"
        width="1em"
        height="1em"
        fill="currentColor"
        aria-hidden="true"
        focusable="false"
      >
        {paths}
      </svg>
    );
  };

const ListSvg = svg(
  <>
    <circle cx="176" cy="256" r="64" />
    <circle cx="176" cy="512" r="64" />
    <circle cx="176" cy="768" r="64" />
    <rect x="320" y="216" width="576" height="80" rx="40" />
    <rect x="320" y="472" width="576" height="80" rx="40" />
    <rect x="320" y="728" width="576" height="80" rx="40" />
  </>,
);

const GroupSvg = svg(
  <path
    fillRule="evenodd"
    d="M256 128h512a128 128 0 0 1 128 128v512a128 128 0 0 1-128 128H256a128 128 0 0 1-128-128V256a128 128 0 0 1 128-128zm0 72a56 56 0 0 0-56 56v512a56 56 0 0 0 56 56h512a56 56 0 0 0 56-56V256a56 56 0 0 0-56-56H256zm64 176h384a36 36 0 0 1 0 72H320a36 36 0 0 1 0-72zm0 200h240a36 36 0 0 1 0 72H320a36 36 0 0 1 0-72z"
  />,
);

const MoreSvg = svg(
  <>
    <circle cx="224" cy="512" r="80" />
    <circle cx="512" cy="512" r="80" />
    <circle cx="800" cy="512" r="80" />
  </>,
);

// A rounded window outline with a narrow panel on the left.
const SiderSvg = svg(
  <path
    fillRule="evenodd"
    d="M224 160h576a128 128 0 0 1 128 128v448a128 128 0 0 1-128 128H224A128 128 0 0 1 96 736V288a128 128 0 0 1 128-128zm0 72a56 56 0 0 0-56 56v448a56 56 0 0 0 56 56h128V232H224zm200 0v560h376a56 56 0 0 0 56-56V288a56 56 0 0 0-56-56H424z"
  />,
);

/** A bulleted list: a list without a Notion icon. */
export const ListIcon = (props: OwnIconProps) => <Icon component={ListSvg} {...props} />;
/** A rounded square with two bars: a group. */
export const GroupIcon = (props: OwnIconProps) => <Icon component={GroupSvg} {...props} />;
/** Three dots in a row: a menu trigger. */
export const MoreIcon = (props: OwnIconProps) => <Icon component={MoreSvg} {...props} />;
/** The side-bar toggle's glyph. */
export const SiderIcon = (props: OwnIconProps) => <Icon component={SiderSvg} {...props} />;
