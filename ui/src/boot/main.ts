import { runBootScreen } from './bootScreen';

runBootScreen();
