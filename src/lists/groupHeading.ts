import { lookUpUser } from '../notion/display';
import type {
  NotionProperty,
  NotionUser,
  PropertyValueRecord,
  RelationOption,
  UserReference,
} from '../notion/types';
import type { GroupHeadingRow } from './types';

/** One piece of a group heading: a person (with picture), a related item or a plain label. */
interface HeadingPart {
  key: string;
  text: string;
  /** Set for people: the user id and picture, for the avatar beside the name. */
  userId?: string;
  avatarUrl?: string;
}

const userTypes = ['people', 'created_by', 'last_edited_by'];

function references(entry: PropertyValueRecord | undefined, type: string): UserReference[] {
  const raw = entry?.[type];
  const list = Array.isArray(raw) ? raw : raw ? [raw] : [];
  return list.filter(
    (ref): ref is UserReference => !!ref && typeof ref === 'object' && typeof ref.id === 'string',
  );
}

/**
 * What a group heading shows. People groups show each person's name and picture (from the
 * workspace's users, else from the value itself, as for fields); relation groups the related
 * items' titles where known; every other group its label.
 */
export function groupHeadingParts(
  row: Pick<GroupHeadingRow, 'text' | 'values' | 'entry'>,
  scheme: NotionProperty | undefined,
  userMap: Record<string, NotionUser>,
  relationNames: Record<string, RelationOption> = {},
): HeadingPart[] {
  const type = scheme?.type;
  const values = (row.values ?? []).filter(
    (value): value is string => typeof value === 'string' && value !== '',
  );
  if (type && userTypes.includes(type) && values.length > 0) {
    const refs = references(row.entry, type);
    return values.map((id, index) => {
      const user = lookUpUser(userMap, refs.find((ref) => ref.id === id) ?? { id });
      return {
        key: `${index}-${id}`,
        text: user?.name || id,
        userId: id,
        avatarUrl: user?.avatar_url || undefined,
      };
    });
  }
  if (type === 'relation' && values.length > 0) {
    const names = values.map((id) =>
      Object.prototype.hasOwnProperty.call(relationNames, id) ? relationNames[id].name || id : id,
    );
    return [{ key: 'relation', text: names.join(', ') }];
  }
  return [{ key: 'label', text: row.text }];
}
