import dayjs from 'dayjs';
import relativeTime from 'dayjs/plugin/relativeTime';
import { DateFormatType, dateOnlyFormat } from './vocabulary';

dayjs.extend(relativeTime);

/**
 * Formats a date or date-time text in local time. A date without time is local midnight;
 * a date-time with an offset is converted to local time. Unknown types and texts that are
 * no date give nothing.
 */
export function formatDate(
  date: string | null | undefined,
  type: DateFormatType | string | undefined,
): string | undefined {
  if (!date) return undefined;
  const day = dayjs(date);
  if (!day.isValid()) return undefined;
  switch (type) {
    case DateFormatType.NOTION_DATE:
      return day.format(dateOnlyFormat);
    case DateFormatType.HUMAN_DATE:
      return day.fromNow();
    case DateFormatType.YEAR:
      return String(day.year());
    case DateFormatType.YEAR_MONTH:
      return `${day.year()}-${day.month() + 1}`;
    default:
      return undefined;
  }
}
