/**
 * Where the world setup sends an operator whose server lacks the companion pregeneration mod: the
 * project does not ship that jar, so the messages that ask for it say where it is explained.
 */
export const COMPANION_MOD_POINTER =
  'The mod is not part of VRL: the "Pregen" section of VRL\'s README.md says what it is and what the setup needs of it.';
