/**
 * What the world setup's runtime check shows when it fails: for a companion jar that is not
 * there, where it belongs and where the mod is explained; any other failure keeps the native text.
 */
import { nativeFailureKind } from '../bridge/nativeBridge';
import { COMPANION_MOD_POINTER } from './companionMod';
import { errorText } from '../shared/errorText';


export function runtimeCheckFailureText(error: unknown, runtimeArtifact: string): string {
  if (nativeFailureKind(error) !== 'missing-file') return errorText(error);
  return `The pregen runtime JAR was not found at "${runtimeArtifact}" inside the server folder. Copy the VEYRA pregen mod (e.g. veyra_pregen-neoforge-0.1.0.jar) into the server's mods folder, then verify again. ${COMPANION_MOD_POINTER}`;
}
