import { DisplayType } from './vocabulary';

interface DisplayPerson {
  name: string;
  url?: string;
  /** The user id, which keys the person's cached picture. */
  id?: string;
}

interface DisplayFile {
  name: string;
  url: string | null;
}

/** What one property value yields for drawing. List fields are absent for an empty value. */
export type DisplayData =
  | { type: DisplayType.TEXT; text?: string }
  | { type: DisplayType.AVATAR; url?: string; name?: string; pageId?: string; userId?: string }
  | {
      type: DisplayType.AVATAR_GROUP;
      items?: { url: string | null; name: string; id?: string }[];
      pageId?: string;
    }
  | { type: DisplayType.PEOPLE_FULL; peopleList?: DisplayPerson[] }
  | { type: DisplayType.DOT; color?: string }
  | { type: DisplayType.DOT_LIST; colors?: string[] }
  | { type: DisplayType.TAG; color?: string; name?: string }
  | { type: DisplayType.TAG_LIST; tagList?: { name: string; color: string }[] }
  | {
      type:
        DisplayType.FILE_LIST | DisplayType.FILE_GRID | DisplayType.IMAGE_LIST | DisplayType.IMAGE_CAROUSEL;
      fileList?: DisplayFile[];
    }
  | { type: DisplayType.LIST; list: { id: string; text: string }[] }
  | { type: DisplayType.CHECKBOX | DisplayType.STAR; checked: boolean };
