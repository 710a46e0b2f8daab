// The vocabulary in which a list's display is configured and stored.

export enum CalculateScheme {
  COUNT_ALL = 'count-all',
  COUNT_EMPTY = 'count-empty',
  COUNT_NOT_EMPTY = 'count-not-empty',
  SUM = 'sum',
}

export enum ItemScheme {
  NONE = 'none',
  CUSTOM = 'custom',
}

export enum PositionType {
  LEFT = 'left',
  RIGHT = 'right',
  BODY = 'body',
  HEADER = 'header',
  FOOTER = 'footer',
  TITLE = 'title',
  COVER = 'cover',
}

export enum SizeType {
  SIZE_SMALL = 'small',
  SIZE_MEDIUM = 'medium',
  SIZE_LARGE = 'large',
}

export enum FitType {
  COVER = 'cover',
  CONTAIN = 'contain',
}

export enum DynamicDate {
  TODAY = '$today',
  TOMORROW = '$tomorrow',
}

export enum DateFormatType {
  HUMAN_DATE = 'human-date',
  NOTION_DATE = 'notion-date',
  YEAR = 'year',
  YEAR_MONTH = 'year-month',
}

export enum DisplayType {
  TEXT = 'text',
  PEOPLE_FULL = 'people-full',
  AVATAR = 'avatar',
  AVATAR_GROUP = 'avatar-group',
  TAG = 'tag',
  TAG_LIST = 'tag-list',
  DOT = 'dot',
  DOT_LIST = 'dot-list',
  FILE_LIST = 'file-list',
  FILE_GRID = 'file-grid',
  LIST = 'list',
  IMAGE = 'image',
  IMAGE_LIST = 'image-list',
  IMAGE_CAROUSEL = 'image-carousel',
  CHECKBOX = 'checkbox',
  STAR = 'star',
  HUMAN_DATE = 'human-date',
  NOTION_DATE = 'notion-date',
  YEAR = 'year',
  YEAR_MONTH = 'year-month',
}

/** Labels of the display types, in the order in which all of them are offered. */
export const displayTypeLabels: Record<DisplayType, string> = {
  [DisplayType.TEXT]: 'Text',
  [DisplayType.PEOPLE_FULL]: 'People',
  [DisplayType.AVATAR]: 'Avatar',
  [DisplayType.AVATAR_GROUP]: 'Avatar group',
  [DisplayType.TAG]: 'Tag',
  [DisplayType.TAG_LIST]: 'Tag list',
  [DisplayType.DOT]: 'Dot',
  [DisplayType.DOT_LIST]: 'Dot list',
  [DisplayType.FILE_LIST]: 'File list',
  [DisplayType.FILE_GRID]: 'File grid',
  [DisplayType.LIST]: 'List',
  [DisplayType.IMAGE]: 'Image',
  [DisplayType.IMAGE_CAROUSEL]: 'Image Carousel',
  [DisplayType.IMAGE_LIST]: 'Image List',
  [DisplayType.CHECKBOX]: 'Checkbox',
  [DisplayType.STAR]: 'Star',
  [DisplayType.HUMAN_DATE]: 'Human date',
  [DisplayType.NOTION_DATE]: 'Year-Month-Day',
  [DisplayType.YEAR]: 'Year',
  [DisplayType.YEAR_MONTH]: 'Year-Month',
};

export const sizeTypeLabels: Record<SizeType, string> = {
  [SizeType.SIZE_SMALL]: 'Small',
  [SizeType.SIZE_MEDIUM]: 'Medium',
  [SizeType.SIZE_LARGE]: 'Large',
};

export const fitTypeLabels: Record<FitType, string> = {
  [FitType.COVER]: 'Cover',
  [FitType.CONTAIN]: 'Contain',
};

export const dynamicDateLabels: Record<DynamicDate, string> = {
  [DynamicDate.TODAY]: 'Today',
  [DynamicDate.TOMORROW]: 'Tomorrow',
};

interface LabelledOption<T extends string> {
  value: T;
  label: string;
}

function optionsOf<T extends string>(labels: Record<T, string>): LabelledOption<T>[] {
  return (Object.keys(labels) as T[]).map((value) => ({ value, label: labels[value] }));
}

export const dynamicDateOptions = optionsOf(dynamicDateLabels);

export const dateFormatTypeLabels: Record<DateFormatType, string> = {
  [DateFormatType.HUMAN_DATE]: 'Human date',
  [DateFormatType.NOTION_DATE]: 'Year-Month-Day',
  [DateFormatType.YEAR]: 'Year',
  [DateFormatType.YEAR_MONTH]: 'Year-Month',
};

export const dateFormatTypeOptions = optionsOf(dateFormatTypeLabels);

export const defaultDateFormatType = DateFormatType.NOTION_DATE;

export const dateOnlyFormat = 'YYYY-MM-DD';
export const timestampDisplayFormat = 'YYYY/MM/DD HH:mm';

/** Notion's colour names and the colour drawn for each, in Notion's order. */
export const notionPalette = {
  default: 'rgb(190, 190, 190)',
  gray: 'rgb(155, 155, 155)',
  brown: 'rgb(186, 133, 111)',
  orange: 'rgb(199, 125, 72)',
  yellow: 'rgb(202, 152, 73)',
  green: 'rgb(82, 158, 114)',
  blue: 'rgb(94, 135, 201)',
  purple: 'rgb(157, 104, 211)',
  pink: 'rgb(209, 87, 150)',
  red: 'rgb(223, 84, 82)',
} as const;

export type NotionColorName = keyof typeof notionPalette;

/** The text put before a number in each Notion number format ("number" and "percent" have none). */
export const numberFormatPrefixes: Record<string, string> = {
  argentine_peso: 'ARS ',
  baht: 'THB ',
  australian_dollar: 'A$',
  canadian_dollar: 'CA$',
  chilean_peso: 'CLP ',
  colombian_peso: 'COP ',
  danish_krone: 'DKK ',
  dirham: 'AED ',
  dollar: '$',
  euro: '€',
  forint: 'HUF ',
  franc: 'CHF ',
  hong_kong_dollar: 'HK$',
  koruna: 'CZK ',
  krona: 'SEK ',
  leu: 'RON ',
  lira: 'TRY ',
  mexican_peso: 'MX$',
  new_taiwan_dollar: 'NT$',
  new_zealand_dollar: 'NZ$',
  norwegian_krone: 'NOK ',
  number_with_commas: '',
  philippine_peso: '₱',
  pound: '£',
  peruvian_sol: 'PEN ',
  rand: 'ZAR ',
  real: 'R$',
  ringgit: 'MYR ',
  riyal: 'SAR ',
  ruble: 'RUB ',
  rupee: '₹',
  rupiah: 'IDR ',
  shekel: '₪',
  singapore_dollar: 'SGD ',
  uruguayan_peso: 'UYU ',
  yen: '¥',
  yuan: 'CN¥',
  won: '₩',
  zloty: 'PLN ',
};
