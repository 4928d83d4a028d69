// The account settings of the configuration folder: the one file there that the page may read.
import { invoke } from './transport';

/** The file plug-in's number of the application's configuration folder. */
const APP_CONFIG_FOLDER = 13;

/** The text of `account.json`, or null when it is missing or cannot be read. */
export async function readAccountFile(): Promise<string | null> {
  try {
    return await invoke<string>('plugin:fs|read_text_file', { path: 'account.json', options: { baseDir: APP_CONFIG_FOLDER } });
  } catch {
    return null;
  }
}
