import type { NativeSourceProfileSummary } from '../core/sourceProfileState';
import { getNativeBridge } from './nativeBridge';

export async function loadSourceProfileSummary(profilePath: string): Promise<NativeSourceProfileSummary> {
  const path = profilePath.trim();
  if (path === '') throw new Error('source profile path must not be empty');
  return (await getNativeBridge().invoke('load_source_profile_summary', { profilePath: path })) as NativeSourceProfileSummary;
}
