import { createContext } from 'react';
import type { Location } from 'react-router';

/** The location the layout draws its page for (the page behind the settings overlay, on the desktop). */
export const FrameLocation = createContext<Location | null>(null);
