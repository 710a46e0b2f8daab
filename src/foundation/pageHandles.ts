// The page-wide handles of the UI library's toasts and confirmation dialogs. The frame binds them
// to its app context (so they follow the theme); before that, the library's static ones answer.
import { message as staticMessage, Modal, type ModalFuncProps } from 'antd';
import type { MessageInstance } from 'antd/es/message/interface';
import type { HookAPI as ModalHookAPI } from 'antd/es/modal/useModal';

export let appMessage: MessageInstance | undefined;
export let appModal: ModalHookAPI | undefined;

export function bindPageHandles(message: MessageInstance | undefined, modal: ModalHookAPI | undefined): void {
  appMessage = message;
  appModal = modal;
}

/** Toasts: the bound handle, else the library's static one. */
export function pageMessage(): MessageInstance {
  return appMessage ?? staticMessage;
}

/** Confirmations: the bound handle, else the library's static one. */
export function pageModal(): { confirm: (config: ModalFuncProps) => unknown } {
  return appModal ?? Modal;
}
