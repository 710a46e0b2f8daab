import styled from 'styled-components';

/** A box 40 % as high as it is wide; its children fill it. */
export const CoverBox = styled.div`
  position: relative;
  height: 0;
  padding-bottom: 40%;
  & > * {
    position: absolute;
    top: 0;
    left: 0;
    width: 100%;
    height: 100%;
  }
`;
