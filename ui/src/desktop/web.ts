// Page services of the web side: the loopback relay that frames embedded videos.
import { invoke } from './transport';

export const web = {
  /** The relay's address ("http://127.0.0.1:<port>/youtube"), or null when it is not listening. */
  youtubeRelay: () => invoke<string | null>('youtube_relay'),
};
