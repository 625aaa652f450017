import { describe, expect, it } from 'vitest';
import { NativeCommandError } from '../bridge/nativeBridge';
import { runtimeCheckFailureText } from './runtimeCheckText';

describe('runtimeCheckFailureText', () => {
  it('explains where a missing jar belongs, naming the configured path, and where the mod is explained', () => {
    const missing = new NativeCommandError('could not read runtime artifact: No such file or directory', 'missing-file');
    expect(runtimeCheckFailureText(missing, 'mods/veyra_pregen-neoforge-0.1.0.jar')).toBe(
      'The pregen runtime JAR was not found at "mods/veyra_pregen-neoforge-0.1.0.jar" inside the server folder. Copy the VEYRA pregen mod (e.g. veyra_pregen-neoforge-0.1.0.jar) into the server\'s mods folder, then verify again. ' +
        'The mod is not part of VRL: the "Pregen" section of VRL\'s README.md says what it is and what the setup needs of it.',
    );
  });

  it.each([
    // The kind decides, not the words: a refusal that merely mentions "not found" keeps its text.
    [new NativeCommandError('runtime artifact not found in allow list', 'failed'), 'runtime artifact not found in allow list'],
    [new Error('Server root and runtime artifact are required.'), 'Server root and runtime artifact are required.'],
    ['plain text', 'plain text'],
  ])('keeps %j as %j', (error, expected) => {
    expect(runtimeCheckFailureText(error, 'mods/x.jar')).toBe(expected);
  });
});
