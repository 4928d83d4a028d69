// App windows (open, focus, route, close, quit, screen mode) and the framework's window and
// web-view plug-ins, addressed by window label.
import { invoke } from './transport';

export const windows = {
  /** Opens a new app window on the route; answers its label. */
  open: (route: string) => invoke<string>('open_app_window', { route }),
  setRoute: (route: string) => invoke<null>('set_window_route', { route }),
  /** Whether a window of that label was there to be focused. */
  focus: (label: string) => invoke<boolean>('focus_app_window', { label }),
  labels: () => invoke<string[]>('app_window_labels'),
  close: () => invoke<null>('close_app_window'),
  keepOpen: () => invoke<null>('keep_app_window_open'),
  quit: () => invoke<null>('quit_app'),
  /** Screen mode of the calling window (full screen without the window's frame). */
  showScreen: (on: boolean) => invoke<null>('show_screen', { on }),
};

export const windowApi = {
  setMinSize: (label: string, width: number, height: number) =>
    invoke<null>('plugin:window|set_min_size', { label, value: { Logical: { width, height } } }),
  /** Opens the system print dialog for the window's page (with VARZO_PRINT_TO_FILE: prints to that PDF). */
  print: (label: string) => invoke<null>('plugin:webview|print', { label }),
  setZoom: (label: string, factor: number) => invoke<null>('plugin:webview|set_webview_zoom', { label, value: factor }),
  unminimize: (label: string) => invoke<null>('plugin:window|unminimize', { label }),
  setFocus: (label: string) => invoke<null>('plugin:window|set_focus', { label }),
  startDragging: (label: string) => invoke<null>('plugin:window|start_dragging', { label }),
  minimize: (label: string) => invoke<null>('plugin:window|minimize', { label }),
  toggleMaximize: (label: string) => invoke<null>('plugin:window|toggle_maximize', { label }),
  isMaximized: (label: string) => invoke<boolean>('plugin:window|is_maximized', { label }),
  close: (label: string) => invoke<null>('plugin:window|close', { label }),
};
