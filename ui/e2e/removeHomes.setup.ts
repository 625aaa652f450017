// Runs before every end-to-end file: its program homes go once the file's own hooks have stopped
// its programs (after-all hooks run last registered first, so this one runs last).
import { afterAll } from 'vitest';
import { removeProgramHomes } from './desktopProgram';

afterAll(() => removeProgramHomes());
